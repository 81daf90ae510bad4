#include "tools/manager/WideText.h"

#include <windows.h>

#include "authoring/HostFiles.h"

namespace pictavo::manager {

namespace {
std::wstring Decode(UINT codePage, DWORD flags, std::string_view text) {
  const int n = MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string Encode(UINT codePage, std::wstring_view text) {
  const int n = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                    nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}
}  // namespace

std::wstring Wide(std::string_view text) {
  if (text.empty()) return {};
  std::wstring wide = Decode(CP_UTF8, MB_ERR_INVALID_CHARS, text);
  return wide.empty() ? Decode(CP_ACP, 0, text) : wide;
}

std::string Utf8(std::wstring_view text) { return text.empty() ? std::string() : Encode(CP_UTF8, text); }

std::string Ansi(std::string_view text) { return text.empty() ? std::string() : Encode(CP_ACP, Wide(text)); }

std::string PathText(const std::filesystem::path& path) { return authoring::HostPathText(path); }

std::string ShownName(const CodePage& names, std::string_view stored) { return names.Shown(stored); }

std::optional<std::filesystem::path> HostName(const CodePage& names, std::string_view stored) {
  const std::optional<std::u16string> wide = names.ToUtf16(stored);
  if (!wide) return std::nullopt;
  return std::filesystem::path(std::wstring(wide->begin(), wide->end()));
}

std::optional<std::string> StoredName(const CodePage& names, const std::filesystem::path& name) {
  const std::wstring& wide = name.native();
  return names.FromUtf16(std::u16string(wide.begin(), wide.end()));
}

}  // namespace pictavo::manager
