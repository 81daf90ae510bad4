/*
 * Keeps the viewers in one function-local static list that the functions here reach through List()
 * or AttachedViewers(). A lookup scans from the front, so an index is a position that holds only
 * until the next removal.
 */
#include "viewer/AttachedViewers.h"

namespace pictavo::viewer {

namespace {
std::unique_ptr<TViewerList>& List() {
  static std::unique_ptr<TViewerList> list;
  return list;
}

char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

bool SameObjectName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

TViewerList* AttachedViewers() { return List().get(); }

int FindViewer(const std::string& objectName) {
  const TViewerList* list = AttachedViewers();
  if (list == nullptr) return -1;
  for (size_t i = 0; i < list->size(); ++i)
    if (SameObjectName((*list)[i]->ObjectName, objectName)) return static_cast<int>(i);
  return -1;
}

TPictavoH* ViewerOf(const std::string& objectName) {
  const int index = FindViewer(objectName);
  return index < 0 ? nullptr : (*AttachedViewers())[index].get();
}

void AttachViewer(std::unique_ptr<TPictavoH> viewer) {
  if (!List()) List() = std::make_unique<TViewerList>();
  List()->push_back(std::move(viewer));
}

void DetachViewer(int index) {
  // The index must come from FindViewer on the present list. Erasing moves later viewers down, so
  // the one at 2 becomes 1.
  TViewerList& list = *AttachedViewers();
  list.erase(list.begin() + index);
}

void ReleaseAll() {
  if (!List()) return;
  // Resetting one by one fixes the order, which a vector's own destruction leaves open.
  for (auto& viewer : *List()) viewer.reset();
  List().reset();
}

}  // namespace pictavo::viewer
