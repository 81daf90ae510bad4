// Dragging stored files out of the manager onto the desktop or a folder of
// the shell: an OLE data object that offers them as CF_HDROP, host files in
// a temporary folder of this window. The files are extracted only when the
// drop target first asks for the data (delayed rendering), so that a drag
// that ends nowhere costs nothing; the temporary folder goes when the window
// does.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <vector>

namespace pictavo::manager {

// The window's temporary folder for dragged files, made on first use under
// the user's temporary folder and removed with everything in it when the
// object goes. Each drag gets a folder of its own inside it, so that two
// drags of files of the same name never meet.
class DragFolder {
public:
  explicit DragFolder(std::wstring tag) : FTag(std::move(tag)) {}
  ~DragFolder();
  DragFolder(const DragFolder&) = delete;
  DragFolder& operator=(const DragFolder&) = delete;

  // An empty folder for one drag; raises when it cannot be made.
  std::filesystem::path NewFolder();
  // The window's folder (empty until the first drag).
  const std::filesystem::path& Root() const { return FRoot; }
  // Whether every path lies inside the window's folder.
  bool Holds(const std::vector<std::filesystem::path>& paths) const;

private:
  std::wstring FTag;
  std::filesystem::path FRoot;
  int FCount = 0;
};

// The data object of one drag. Render makes the files and gives the paths
// to offer (the top of what was extracted); it runs once, on the first
// GetData, on the thread that owns the storage (OLE calls a data object on
// the thread that made it). Detach drops Render once the drag is over: a
// target that asks later gets what was rendered, or nothing.
class FileDragData final : public IDataObject {
public:
  using RenderFiles = std::function<std::vector<std::filesystem::path>()>;
  explicit FileDragData(RenderFiles render) : FRender(std::move(render)) {}

  void Detach() { FRender = nullptr; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++FRefs; }
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override;
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override;
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override;
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override;
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

private:
  ~FileDragData() = default;

  std::atomic<ULONG> FRefs{1};
  RenderFiles FRender;
  bool FRendered = false;
  std::vector<std::filesystem::path> FFiles;
};

// Runs the drag of data with the left mouse button, offering a copy;
// returns when the drop is done or the drag given up.
void RunFileDrag(IDataObject* data);

}  // namespace pictavo::manager
