// Conversion with iconv between UTF-8 and the storage's code page (glibc
// names Windows code page N "CPN").
#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "common/Error.h"
#include "tools/pictavo/Options.h"
#include "tools/pictavo/StoredNames.h"

namespace pictavo::tool {

namespace {
int g_codePage = 1252;

// One conversion descriptor for the length of a call.
class Converter {
public:
  Converter(const std::string& to, const std::string& from) : FHandle(iconv_open(to.c_str(), from.c_str())) {}
  ~Converter() {
    if (Valid()) iconv_close(FHandle);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool Valid() const { return FHandle != reinterpret_cast<iconv_t>(-1); }

  // Converts as far as it can; at a sequence it cannot convert, *stop is the
  // offset of that sequence in the input (npos when all went through).
  std::string Run(const std::string& in, size_t* stop) {
    std::string out(in.size() * 4 + 8, '\0');
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    iconv(FHandle, nullptr, nullptr, nullptr, nullptr);
    *stop = std::string::npos;
    if (iconv(FHandle, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1))
      *stop = in.size() - srcLeft;
    out.resize(out.size() - dstLeft);
    return out;
  }

private:
  iconv_t FHandle;
};

std::string CodeName(int codePage) { return "CP" + std::to_string(codePage); }
}  // namespace

void SetStoredCodePage(int codePage) {
  Converter probe(CodeName(codePage), "UTF-8");
  if (codePage <= 0 || !probe.Valid())
    throw UsageError("code page " + std::to_string(codePage) + " cannot be converted on this machine");
  g_codePage = codePage;
}

int StoredCodePage() { return g_codePage; }

std::string ToStoredName(const std::string& local) {
  bool ascii = true;
  for (unsigned char c : local) ascii = ascii && c < 0x80;
  if (ascii) return local;  // every code page the storages use keeps ASCII as it is
  Converter to(CodeName(g_codePage), "UTF-8");
  size_t stop = 0;
  std::string stored = to.Run(local, &stop);
  if (stop != std::string::npos)
    throw Exception(QuotedName(local) + " cannot be stored in code page " + std::to_string(g_codePage) +
                    " (--code-page chooses another)");
  return stored;
}

std::string ToLocalName(const std::string& stored) {
  bool ascii = true;
  for (unsigned char c : stored) ascii = ascii && c < 0x80;
  if (ascii) return stored;
  Converter from("UTF-8", CodeName(g_codePage));
  std::string local;
  size_t at = 0;
  while (at < stored.size()) {
    size_t stop = 0;
    local += from.Run(stored.substr(at), &stop);
    if (stop == std::string::npos) break;
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(stored[at + stop]));
    local += hex;
    at += stop + 1;
  }
  return local;
}

}  // namespace pictavo::tool
