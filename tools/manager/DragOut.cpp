/*
 * Hands files to an OLE drop target as CF_HDROP. RunFileDrag pairs the caller's data object with a
 * DropSource, which decides from the keys when the drag ends. A target's first GetData runs the
 * render function and keeps its paths; each successful call packs them into a fresh DROPFILES
 * block. DragFolder makes the temporary folders and deletes them in its destructor, so it must
 * live as long as a target may still read files from them.
 */
#include "tools/manager/DragOut.h"

#include <shlobj.h>

#include <cstring>
#include <string>

namespace pictavo::manager {

namespace fsys = std::filesystem;

namespace {

// tymed is a set of flags, so a target that accepts other media besides global memory still
// matches.
bool IsFileDrop(const FORMATETC& f) {
  return f.cfFormat == CF_HDROP && (f.tymed & TYMED_HGLOBAL) != 0 && f.dwAspect == DVASPECT_CONTENT;
}

// A DROPFILES block of UTF-16 names, as the shell hands dropped files over.
HGLOBAL DropBlock(const std::vector<fsys::path>& files) {
  // Each name ends in a null and one more null ends the list: a and b become a\0b\0\0.
  std::wstring names;
  for (const fsys::path& p : files) names += p.native() + L'\0';
  names += L'\0';
  const size_t bytes = names.size() * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + bytes);
  if (memory == nullptr) return nullptr;
  auto* block = static_cast<DROPFILES*>(GlobalLock(memory));
  // The offset in bytes from the start of the block to the first name.
  block->pFiles = sizeof(DROPFILES);
  block->fWide = TRUE;
  std::memcpy(reinterpret_cast<char*>(block) + sizeof(DROPFILES), names.data(), bytes);
  GlobalUnlock(memory);
  return memory;
}

// The left button held: go on; let go: drop; Escape: give up.
class DropSource final : public IDropSource {
public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDropSource) {
      *out = static_cast<IDropSource*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++FRefs; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --FRefs;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD keys) override {
    // Tested before the button, so Escape cancels even if the button is let go at the same moment.
    if (escape) return DRAGDROP_S_CANCEL;
    if ((keys & MK_LBUTTON) == 0) return DRAGDROP_S_DROP;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }

private:
  ~DropSource() = default;
  // Starts at 1 for the creator's own reference, which RunFileDrag releases.
  std::atomic<ULONG> FRefs{1};
};

}  // namespace

DragFolder::~DragFolder() {
  if (FRoot.empty()) return;
  std::error_code ignored;
  // The error_code form does not raise on a file that cannot be removed, such as one still open; a
  // destructor must not throw.
  fsys::remove_all(FRoot, ignored);
}

// Process id and tag tell the roots apart, and the counter the drags: process 1234 with tag A gets
// "Pictavo Manager 1234-A\1", then "\2".
fsys::path DragFolder::NewFolder() {
  if (FRoot.empty()) {
    FRoot = fsys::temp_directory_path() / (L"Pictavo Manager " + std::to_wstring(GetCurrentProcessId()) + L"-" + FTag);
    fsys::create_directories(FRoot);
  }
  const fsys::path folder = FRoot / std::to_wstring(++FCount);
  fsys::create_directories(folder);
  return folder;
}

bool DragFolder::Holds(const std::vector<fsys::path>& paths) const {
  if (FRoot.empty() || paths.empty()) return false;
  // The closing backslash keeps a sibling out: without it, a root ending in "-1" would also match
  // one ending in "-10". The root itself does not count as inside.
  const std::wstring root = FRoot.native() + L"\\";
  for (const fsys::path& p : paths) {
    const std::wstring text = p.native();
    if (text.size() <= root.size() || _wcsnicmp(text.c_str(), root.c_str(), root.size()) != 0) return false;
  }
  return true;
}

HRESULT FileDragData::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IDataObject) {
    *out = static_cast<IDataObject*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG FileDragData::Release() {
  const ULONG left = --FRefs;
  if (left == 0) delete this;
  return left;
}

HRESULT FileDragData::GetData(FORMATETC* format, STGMEDIUM* medium) {
  if (format == nullptr || medium == nullptr) return E_INVALIDARG;
  if (!IsFileDrop(*format)) return DV_E_FORMATETC;
  if (!FRendered && FRender) {
    // Set before the call, so that a render that throws is not run again; later requests then fail
    // with E_FAIL.
    FRendered = true;
    try {
      FFiles = FRender();
    } catch (...) {
      FFiles.clear();  // nothing to offer; the render reports its own problems
    }
  }
  if (FFiles.empty()) return E_FAIL;
  HGLOBAL block = DropBlock(FFiles);
  if (block == nullptr) return E_OUTOFMEMORY;
  medium->tymed = TYMED_HGLOBAL;
  medium->hGlobal = block;
  medium->pUnkForRelease = nullptr;  // the receiver frees the block
  return S_OK;
}

// Answers without rendering, so a target can ask while the mouse merely passes over it.
HRESULT FileDragData::QueryGetData(FORMATETC* format) {
  if (format == nullptr) return E_INVALIDARG;
  return IsFileDrop(*format) ? S_OK : DV_E_FORMATETC;
}

HRESULT FileDragData::GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) {
  // The returned status requires a null target device in the output.
  if (out != nullptr) out->ptd = nullptr;
  return DATA_S_SAMEFORMATETC;
}

HRESULT FileDragData::EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (direction != DATADIR_GET) return E_NOTIMPL;
  FORMATETC files{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  return SHCreateStdEnumFmtEtc(1, &files, out);
}

void RunFileDrag(IDataObject* data) {
  auto* source = new DropSource;
  DWORD effect = DROPEFFECT_NONE;
  DoDragDrop(data, source, DROPEFFECT_COPY, &effect);
  // Gives up the reference from construction. The reference to data stays with the caller.
  source->Release();
}

}  // namespace pictavo::manager
