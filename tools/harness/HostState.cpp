/*
 * Answers the plug-in's calls from one shared state object and prints each call. A call enters
 * through an entry in the host's convention, which passes it to a cdecl body; all but the one for
 * actions then read or change the state. The script commands work on the same state, so variables,
 * answers and objects must be set up before the call that asks for them.
 */
#include "tools/harness/HostState.h"

#include <cstdio>

#include "host/HostText.h"

namespace pictavo::harness {

// Built on the first call and kept until the program ends; callers share the reference, so the
// next callback sees what a command changed.
HostState& Host() {
  static HostState state;
  return state;
}

namespace {
// The invariant locale keeps the result independent of the user's regional settings.
bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()),
                                                b.data(), static_cast<int>(b.size())) == CSTR_EQUAL;
}
}  // namespace

HWND FindObject(const std::string& name) {
  // Objects are searched in the order they were created, so of two with the same name the earlier
  // one is found.
  for (const auto& object : Host().Objects)
    if (SameName(object.Name, name)) return object.Window;
  return nullptr;
}

std::string Printable(const char* text) {
  if (text == nullptr) return "<null>";
  std::string out = "\"";
  for (const char* p = text; *p; ++p) {
    // Without the unsigned type, bytes from 0x80 up could be negative and fall into the hex
    // branch; this way they are printed unchanged.
    const auto c = static_cast<unsigned char>(*p);
    if (c == '\\' || c == '"') out += std::string("\\") + static_cast<char>(c);
    else if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c < 0x20) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else out += static_cast<char>(c);
  }
  return out + "\"";
}

}  // namespace pictavo::harness

// The cdecl bodies of the callbacks; the entries below give them the host's
// convention, so the plug-in's hand-written caller meets hand-written code.
extern "C" {

void harness_AddAction(int32_t id, const char* name, const char* hint, const uint8_t* kinds, int32_t high,
                       int32_t count) {
  std::string list;
  // The bound high is the last index, not the length: 2 lists three kinds, and -1 gives an empty
  // list without reading the array.
  for (int32_t i = 0; i <= high; ++i) list += (i ? "," : "") + std::to_string(kinds[i]);
  std::printf("AddAction id=%d name=%s hint=%s kinds=[%s] high=%d count=%d\n", id,
              pictavo::harness::Printable(name).c_str(), pictavo::harness::Printable(hint).c_str(), list.c_str(),
              high, count);
}

void harness_GetVariable(const char* name, char** value) {
  auto& vars = pictavo::harness::Host().Variables;
  auto it = vars.find(name ? name : "");
  std::printf("GetVariable %s\n", pictavo::harness::Printable(name).c_str());
  // An unknown variable is answered with an empty text, and the lookup does not create it.
  pictavo::host::AssignHostText(value, it == vars.end() ? std::string() : it->second);
}

void harness_SetVariable(const char* name, const char* value) {
  std::printf("SetVariable %s = %s\n", pictavo::harness::Printable(name).c_str(),
              pictavo::harness::Printable(value).c_str());
  auto& vars = pictavo::harness::Host().Variables;
  // A null value removes the variable, while an empty one keeps it with an empty text. A null name
  // counts as the empty name.
  if (value == nullptr) vars.erase(name ? name : "");
  else vars[name ? name : ""] = value;
}

bool harness_InterfaceAccess(int32_t code, char** text) {
  using namespace pictavo;
  auto& host = harness::Host();
  switch (code) {
    case 6:
      std::printf("Request 6 %s\n", harness::Printable(*text).c_str());
      if (host.HostCheckPasses) host::AssignHostText(text, "NeoBook harness");
      return host.HostCheckPasses;
    case 7: {
      const std::string name = host::HostTextValue(*text);
      std::printf("Request 7 %s\n", harness::Printable(*text).c_str());
      // Overrides match the name exactly, while the window search ignores case.
      auto over = host.HandleOverrides.find(name);
      HWND window = harness::FindObject(name);
      // An override changes only the text; the result still tells whether the object exists.
      // Without either, the answer is "0" and false. Window handles carry 32 significant bits, so
      // the narrowing loses nothing.
      const std::string answer = over != host.HandleOverrides.end()
                                     ? over->second
                                     : std::to_string(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window)));
      host::AssignHostText(text, answer);
      return window != nullptr;
    }
    case 8:
      std::printf("Request 8 %s\n", harness::Printable(*text).c_str());
      if (!host.PickAnswer) return false;
      host::AssignHostText(text, *host.PickAnswer);
      return true;
    default:
      std::printf("Request %d %s\n", code, harness::Printable(*text).c_str());
      return false;
  }
}

}  // extern "C"

// The two numbers add up to the parameters of the body: 3 and 3 for the six here, 2 and 0 for the
// two of the others.
PICTAVO_REGISTER_ENTRY(harness_AddActionEntry, harness_AddAction, 3, 3);
PICTAVO_REGISTER_ENTRY(harness_GetVariableEntry, harness_GetVariable, 2, 0);
PICTAVO_REGISTER_ENTRY(harness_SetVariableEntry, harness_SetVariable, 2, 0);
PICTAVO_REGISTER_ENTRY(harness_InterfaceAccessEntry, harness_InterfaceAccess, 2, 0);
PICTAVO_REGISTER_ENTRY_ADDRESS(harness_AddActionEntry)
PICTAVO_REGISTER_ENTRY_ADDRESS(harness_GetVariableEntry)
PICTAVO_REGISTER_ENTRY_ADDRESS(harness_SetVariableEntry)
PICTAVO_REGISTER_ENTRY_ADDRESS(harness_InterfaceAccessEntry)

namespace pictavo::harness {
host::RegisterProc AddActionEntry() { return harness_AddActionEntry_address(); }
host::RegisterProc GetVariableEntry() { return harness_GetVariableEntry_address(); }
host::RegisterProc SetVariableEntry() { return harness_SetVariableEntry_address(); }
host::RegisterProc InterfaceAccessEntry() { return harness_InterfaceAccessEntry_address(); }
}  // namespace pictavo::harness
