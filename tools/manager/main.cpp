// PictavoManager.exe: the storage manager for authors. An optional argument
// names a storage to open at start.
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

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
    if (window.StartsMaximized() && (show == SW_SHOWNORMAL || show == SW_SHOWDEFAULT)) show = SW_SHOWMAXIMIZED;
    ShowWindow(window.Handle(), show);
    UpdateWindow(window.Handle());
    // The storage's name as typed, in UTF-16: the 8-bit arguments would
    // lose what the ANSI code page cannot hold.
    int count = 0;
    if (LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count)) {
      if (count > 1) window.OpenStorage(arguments[1]);
      LocalFree(arguments);
    }
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      if (window.TranslateKeys(message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    status = static_cast<int>(message.wParam);
  }
  if (SUCCEEDED(com)) OleUninitialize();
  return status;
}
