// The host harness: a Windows program that plays the NeoBook host for the
// plug-in. It loads the DLL, hands over its callbacks, keeps host variables,
// shows a page with named Rectangle object windows and runs a script of calls.
//
//   pictavo-harness.exe PLUGIN.dll [--script FILE] [COMMAND ...]
//
// Each COMMAND argument is one script line; a script file holds one per line
// ("#" starts a comment). Tokens are separated by blanks; "..." quotes a
// token ("" inside is one quote), <null> passes a null text pointer. Commands:
//   object NAME X Y W H      a Rectangle object window on the page
//   host                     init, register, registeraccess, registerother
//   init | initfilled        nbInitPlugIn with empty / already filled texts
//   register                 nbRegisterPlugIn with the harness's callbacks
//   registeraccess           nbRegisterInterfaceAccess
//   registerother            nbRegisterScriptProcessor, nbRegisterStreamAccess
//   exec ID [PARAM ...]      nbExecAction; prints "exec ID -> true|false"
//   edit ID [PARAM ...]      nbEditAction
//   message CODE | about     nbMessage, nbAbout
//   set VAR VALUE | show VAR a host variable
//   check6 pass|fail         the answer to request 6 (host check)
//   answer8 TEXT | answer8 <null>   the answer to request 8 (none: false)
//   handle NAME TEXT         request 7 answers TEXT for that object name
//   resize NAME W H          resizes an object window (no notification)
//   notify NAME LPARAM       sends $04FA to each child window of the object
//   viewers NAME             prints the object's child windows and their sizes
//   scrollbars NAME          prints the scroll bars the object's viewer shows
//   shot NAME FILE           saves the object window as a PNG file
//   timeload STORE PASSWORD NAME [REPEAT]
//                            times one Load without the plug-in: the storage
//                            layer against the decoding, medians of REPEAT
//                            rounds (default 5); see TimeLoad.h
// Every call the plug-in makes back (rows, variable writes, requests) is
// printed as it happens. The exit code is 1 when a command fails or an export
// leaves the stack unbalanced, so the calling convention is checked on every
// call.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <objbase.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/Error.h"
#include "host/HostAbi.h"
#include "host/HostText.h"
#include "tools/harness/HostState.h"
#include "tools/harness/Screenshot.h"
#include "tools/harness/TimeLoad.h"

namespace pictavo::harness {
namespace {

using Tokens = std::vector<std::optional<std::string>>;  // nullopt: <null>

constexpr UINT kHostResizeMessage = 0x04FA;

// ---- the plug-in --------------------------------------------------------

class PlugIn {
public:
  explicit PlugIn(const std::string& fileName) : FModule(LoadLibraryA(fileName.c_str())) {
    if (FModule == nullptr) throw Exception("cannot load " + fileName);
  }
  ~PlugIn() { FreeLibrary(FModule); }

  // Calls an export through the hand-written caller; a callee that leaves
  // the stack pointer elsewhere breaks the convention.
  template <class... A>
  uint32_t Call(const char* name, A... args) {
    auto proc = reinterpret_cast<host::RegisterProc>(GetProcAddress(FModule, name));
    if (proc == nullptr) throw Exception(std::string("export missing: ") + name);
    int32_t delta = 0x7FFFFFFF;
    const uint32_t eax = host::RegisterCall(proc, &delta, args...);
    if (delta != 0) throw Exception(std::string(name) + " left the stack moved by " + std::to_string(delta));
    return eax;
  }

private:
  HMODULE FModule;
};

// ---- the page ----------------------------------------------------------

LRESULT CALLBACK PageProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

void RegisterClasses() {
  WNDCLASSA page{};
  page.lpfnWndProc = PageProc;
  page.hInstance = GetModuleHandleA(nullptr);
  page.hCursor = LoadCursor(nullptr, IDC_ARROW);
  page.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
  page.lpszClassName = "PictavoHarnessPage";
  RegisterClassA(&page);
  WNDCLASSA rect = page;
  // A grey the viewer never paints, so that a screenshot shows where it is not.
  rect.hbrBackground = CreateSolidBrush(RGB(128, 0, 128));
  rect.lpszClassName = "PictavoHarnessRectangle";
  RegisterClassA(&rect);
}

void Pump() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

HWND MainWindow() {
  if (Host().MainWindow == nullptr) {
    RECT r{0, 0, 1000, 800};
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    Host().MainWindow = CreateWindowExA(0, "PictavoHarnessPage", "NeoBook harness",
                                        WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 0, 0, r.right - r.left,
                                        r.bottom - r.top, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (Host().MainWindow == nullptr) throw Exception("cannot create the main window");
  }
  return Host().MainWindow;
}

HWND ObjectWindow(const std::string& name) {
  HWND window = FindObject(name);
  if (window == nullptr) throw Exception("no object named " + name);
  return window;
}

std::vector<HWND> Children(HWND parent) {
  std::vector<HWND> out;
  for (HWND c = GetWindow(parent, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) out.push_back(c);
  return out;
}

// ---- commands -----------------------------------------------------------

struct Harness {
  PlugIn& Plugin;
  std::vector<std::vector<char>> Texts;  // backing store of parameter blocks

  const std::string& Arg(const Tokens& t, size_t i) {
    if (i >= t.size() || !t[i]) throw Exception("missing argument " + std::to_string(i));
    return *t[i];
  }
  int Int(const Tokens& t, size_t i) { return std::stoi(Arg(t, i)); }

  void Init(bool filled) {
    char* texts[3] = {nullptr, nullptr, nullptr};
    if (filled)
      for (auto& t : texts) host::AssignHostText(&t, "old text");
    char* old[3] = {texts[0], texts[1], texts[2]};
    Plugin.Call("nbInitPlugIn", reinterpret_cast<uintptr_t>(MainWindow()), &texts[0], &texts[1], &texts[2]);
    std::printf("nbInitPlugIn title=%s publisher=%s hint=%s\n", Printable(texts[0]).c_str(),
                Printable(texts[1]).c_str(), Printable(texts[2]).c_str());
    if (filled) {
      // A released block is no longer a valid heap block, unless the heap
      // handed the same block out again for one of the new texts.
      bool released = true;
      for (char* p : old) {
        const bool reused = p == texts[0] || p == texts[1] || p == texts[2];
        released = released && (reused || (!HeapValidate(GetProcessHeap(), 0, p) && GlobalSize(p) == 0));
      }
      std::printf("old texts released: %s\n", released ? "yes" : "no");
    }
    for (auto& t : texts) host::FreeHostText(&t);
  }

  void Register() {
    Plugin.Call("nbRegisterPlugIn", AddActionEntry(), 0x5EC0D, GetVariableEntry(), SetVariableEntry());
  }

  void Exec(const Tokens& t, const char* exportName, const char* label) {
    const int id = Int(t, 1);
    std::vector<const char*> block;
    Texts.clear();
    Texts.reserve(t.size());
    for (size_t i = 2; i < t.size(); ++i) {
      if (!t[i]) {
        block.push_back(nullptr);
        continue;
      }
      Texts.emplace_back(t[i]->begin(), t[i]->end());
      Texts.back().push_back('\0');
      block.push_back(Texts.back().data());
    }
    block.push_back(nullptr);
    const bool ok = host::AsTruth(Plugin.Call(exportName, id, block.data()));
    Pump();
    std::printf("%s %d -> %s\n", label, id, ok ? "true" : "false");
  }

  void Viewers(const std::string& name) {
    const auto kids = Children(ObjectWindow(name));
    std::printf("viewers %s %zu", name.c_str(), kids.size());
    for (HWND c : kids) {
      RECT r;
      GetWindowRect(c, &r);
      MapWindowPoints(nullptr, ObjectWindow(name), reinterpret_cast<POINT*>(&r), 2);
      std::printf(" [%ld,%ld %ldx%ld]", r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
    std::printf("\n");
  }

  void ScrollBars(const std::string& name) {
    const auto kids = Children(ObjectWindow(name));
    if (kids.empty()) throw Exception("no viewer in " + name);
    const auto views = Children(kids.front());
    if (views.empty()) throw Exception("no image view in " + name);
    const LONG style = GetWindowLongA(views.front(), GWL_STYLE);
    std::printf("scrollbars %s horz=%d vert=%d\n", name.c_str(), (style & WS_HSCROLL) ? 1 : 0,
                (style & WS_VSCROLL) ? 1 : 0);
  }

  void Run(const Tokens& t) {
    if (t.empty()) return;
    const std::string& c = Arg(t, 0);
    if (c == "object") {
      HWND w = CreateWindowExA(0, "PictavoHarnessRectangle", Arg(t, 1).c_str(), WS_CHILD | WS_VISIBLE,
                               Int(t, 2), Int(t, 3), Int(t, 4), Int(t, 5), MainWindow(), nullptr,
                               GetModuleHandleA(nullptr), nullptr);
      if (w == nullptr) throw Exception("cannot create object " + Arg(t, 1));
      Host().Objects.push_back({Arg(t, 1), w});
    } else if (c == "host") {
      Init(false);
      Register();
      Plugin.Call("nbRegisterInterfaceAccess", InterfaceAccessEntry());
      Plugin.Call("nbRegisterScriptProcessor", 0x5C0);
      Plugin.Call("nbRegisterStreamAccess", 0x57A);
    } else if (c == "init") {
      Init(false);
    } else if (c == "initfilled") {
      Init(true);
    } else if (c == "register") {
      Register();
    } else if (c == "registeraccess") {
      Plugin.Call("nbRegisterInterfaceAccess", InterfaceAccessEntry());
    } else if (c == "registerother") {
      Plugin.Call("nbRegisterScriptProcessor", 0x5C0);
      Plugin.Call("nbRegisterStreamAccess", 0x57A);
    } else if (c == "exec") {
      Exec(t, "nbExecAction", "exec");
    } else if (c == "edit") {
      Exec(t, "nbEditAction", "edit");
    } else if (c == "message") {
      Plugin.Call("nbMessage", Int(t, 1));
      Pump();
    } else if (c == "about") {
      Plugin.Call("nbAbout");
    } else if (c == "set") {
      Host().Variables[Arg(t, 1)] = Arg(t, 2);
    } else if (c == "show") {
      auto it = Host().Variables.find(Arg(t, 1));
      std::printf("show %s = %s\n", Printable(Arg(t, 1).c_str()).c_str(),
                  it == Host().Variables.end() ? "<none>" : Printable(it->second.c_str()).c_str());
    } else if (c == "check6") {
      Host().HostCheckPasses = Arg(t, 1) == "pass";
    } else if (c == "answer8") {
      Host().PickAnswer = t.size() > 1 ? t[1] : std::nullopt;
    } else if (c == "handle") {
      Host().HandleOverrides[Arg(t, 1)] = Arg(t, 2);
    } else if (c == "resize") {
      SetWindowPos(ObjectWindow(Arg(t, 1)), nullptr, 0, 0, Int(t, 2), Int(t, 3), SWP_NOMOVE | SWP_NOZORDER);
      Pump();
    } else if (c == "notify") {
      for (HWND child : Children(ObjectWindow(Arg(t, 1)))) SendMessageA(child, kHostResizeMessage, 0, Int(t, 2));
      Pump();
    } else if (c == "viewers") {
      Viewers(Arg(t, 1));
    } else if (c == "scrollbars") {
      ScrollBars(Arg(t, 1));
    } else if (c == "shot") {
      HWND w = ObjectWindow(Arg(t, 1));
      RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
      Pump();
      SaveWindowPng(w, Arg(t, 2));
    } else if (c == "timeload") {
      TimeLoad(MainWindow(), Arg(t, 1), Arg(t, 2), Arg(t, 3), t.size() > 4 ? Int(t, 4) : 5);
    } else {
      throw Exception("unknown command " + c);
    }
  }
};

Tokens Tokenize(const std::string& line) {
  Tokens out;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r' || line[i] == '\n') {
      ++i;
      continue;
    }
    if (line[i] == '#' && out.empty()) break;
    std::string token;
    if (line[i] == '"') {
      for (++i; i < line.size(); ++i) {
        if (line[i] == '"') {
          if (i + 1 < line.size() && line[i + 1] == '"') {
            token += '"';
            ++i;
          } else {
            ++i;
            break;
          }
        } else token += line[i];
      }
      out.emplace_back(token);
      continue;
    }
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '\n') token += line[i++];
    if (token == "<null>") out.emplace_back(std::nullopt);
    else out.emplace_back(token);
  }
  return out;
}

int Main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: pictavo-harness PLUGIN.dll [--script FILE] [COMMAND ...]\n");
    return 2;
  }
  std::vector<std::string> lines;
  for (int i = 2; i < argc; ++i) {
    if (std::string(argv[i]) == "--script" && i + 1 < argc) {
      std::ifstream in(argv[++i], std::ios::binary);
      if (!in) throw Exception(std::string("cannot read ") + argv[i]);
      for (std::string line; std::getline(in, line);) lines.push_back(line);
    } else {
      lines.emplace_back(argv[i]);
    }
  }
  RegisterClasses();
  MainWindow();
  Pump();
  PlugIn plugin(argv[1]);
  Harness harness{plugin, {}};
  for (const auto& line : lines) {
    try {
      harness.Run(Tokenize(line));
    } catch (const std::exception& e) {
      std::fflush(stdout);
      std::fprintf(stderr, "harness: %s: %s\n", line.c_str(), e.what());
      return 1;
    }
  }
  // Releasing the viewers is the host's job before it unloads the plug-in.
  plugin.Call("nbMessage", 2);
  return 0;
}

}  // namespace
}  // namespace pictavo::harness

int main(int argc, char** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  int rc = 1;
  try {
    rc = pictavo::harness::Main(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "harness: %s\n", e.what());
  }
  CoUninitialize();
  return rc;
}
