/*
 * Turns the text of size and compression options into numbers, and compression codes back into
 * names. A malformed or oversized size comes back as nullopt for the caller to word, while an
 * unknown compression type throws UsageError here. Names and codes are looked up in both
 * directions in one shared table.
 */
#include "tools/pictavo/Options.h"

#include "authoring/CompressionNames.h"

#include <array>
#include <cctype>
#include <cstdint>

namespace pictavo::tool {

namespace {
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}
}  // namespace

std::optional<int64_t> ParseSize(const std::string& text) {
  size_t digits = 0;
  while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
  if (digits == 0) return std::nullopt;
  // Up to the largest signed 64-bit number (19 digits), which the format's
  // own sizes reach; leading zeros are no digits of the value.
  int64_t value = 0;
  for (size_t i = 0; i < digits; ++i) {
    const int digit = text[i] - '0';
    // Tested before multiplying, because signed overflow is undefined: 9223372036854775807 passes,
    // while a last digit of 8 makes the limit 922337203685477579 and is refused.
    if (value > (INT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  std::string unit = Lower(text.substr(digits));
  if (unit.size() == 2 && unit[1] == 'b') unit.pop_back();
  int shift = 0;
  if (unit == "k")
    shift = 10;
  else if (unit == "m")
    shift = 20;
  else if (unit == "g")
    shift = 30;
  else if (!unit.empty() && unit != "b")
    return std::nullopt;
  // The same guard for the unit: with G the shift is 30, so 8589934591G is the largest accepted.
  if (value > (INT64_MAX >> shift)) return std::nullopt;
  return value << shift;
}

uint8_t ParseCompressionType(const std::string& text) {
  // A single digit skips the table, so a code without a name is accepted too.
  if (text.size() == 1 && text[0] >= '0' && text[0] <= '9') return static_cast<uint8_t>(text[0] - '0');
  const std::string wanted = Lower(text);
  for (const authoring::CompressionName& t : authoring::kCompressionNames)
    if (wanted == t.Name) return t.Code;
  throw UsageError("unknown compression type \"" + text + "\" (use 0 to 9 or one of: " + CompressionTypeList() + ")");
}

std::string CompressionTypeName(uint8_t type) {
  for (const authoring::CompressionName& t : authoring::kCompressionNames)
    if (t.Code == type) return t.Name;
  return std::to_string(type);
}

std::string CompressionTypeList() {
  std::string list;
  for (const authoring::CompressionName& t : authoring::kCompressionNames) {
    if (!list.empty()) list += ", ";
    list += std::to_string(t.Code) + " " + t.Name;
  }
  return list;
}

}  // namespace pictavo::tool
