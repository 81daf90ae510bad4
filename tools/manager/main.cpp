// PictavoManager.exe: the storage manager for authors. An optional argument
// names a storage to open at start.
#include <windows.h>
#include <objbase.h>

#include <cstdlib>

#include "tools/manager/ManagerWindow.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int show) {
  // The folder chooser and the image codecs want COM on this thread.
  const HRESULT com = OleInitialize(nullptr);
  int status = 0;
  {
    pictavo::manager::ManagerWindow window;
    try {
      window.Create();
    } catch (const std::exception& e) {
      MessageBoxA(nullptr, e.what(), pictavo::manager::kAppTitle, MB_OK | MB_ICONERROR);
      return 1;
    }
    ShowWindow(window.Handle(), show);
    UpdateWindow(window.Handle());
    if (__argc > 1) window.OpenStorage(__argv[1]);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
      if (window.TranslateKeys(message)) continue;
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    status = static_cast<int>(message.wParam);
  }
  if (SUCCEEDED(com)) OleUninitialize();
  return status;
}
