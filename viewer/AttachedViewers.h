// AttachedViewers: the process-wide ordered list of the viewers attached to
// host objects, absent until the first successful Init and owning its
// viewers. Viewers are found by object name, letters compared without regard
// to case.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "viewer/ViewerForm.h"

namespace pictavo::viewer {

using TViewerList = std::vector<std::unique_ptr<TPictavoH>>;

// The list, or null while it is absent.
TViewerList* AttachedViewers();

// Index of the first viewer whose object name matches, or -1.
int FindViewer(const std::string& objectName);
// The viewer of that object, or null.
TPictavoH* ViewerOf(const std::string& objectName);

// Appends a viewer, creating the list when it is absent.
void AttachViewer(std::unique_ptr<TPictavoH> viewer);
// Removes and destroys the viewer at index.
void DetachViewer(int index);
// Destroys every viewer, first to last, then the list.
void ReleaseAll();

// Letters a-z and A-Z compare without regard to case, every other byte exactly.
bool SameObjectName(const std::string& a, const std::string& b);

}  // namespace pictavo::viewer
