// Errors of the compression method libraries. The block operations raise them
// internally and turn every one into the result false; none leaves them.
#pragma once

#include <string>

#include "common/Error.h"

namespace pictavo {

class EZlibError : public Exception {
public:
  using Exception::Exception;
};

// A zlib call returned a negative code while compressing.
class ECompressionError : public EZlibError {
public:
  ECompressionError() : EZlibError("error") {}
};

// A zlib call returned a negative code while decompressing (damaged or
// truncated data).
class EDecompressionError : public EZlibError {
public:
  EDecompressionError() : EZlibError("error") {}
};

// The bzip2 library's own errors; the base carries the library's internal error
// number ("Compression Error %d").
class EBZip2Error : public Exception {
public:
  using Exception::Exception;
  static EBZip2Error Internal(int errorNumber) {
    return EBZip2Error("Compression Error " + std::to_string(errorNumber));
  }
};

class EBZCompressionError : public EBZip2Error {
public:
  explicit EBZCompressionError(int code) : EBZip2Error("error " + std::to_string(code)) {}
};

class EBZDecompressionError : public EBZip2Error {
public:
  explicit EBZDecompressionError(int code) : EBZip2Error("error " + std::to_string(code)) {}
};

}  // namespace pictavo
