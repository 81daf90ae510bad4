/*
 * Turns the codecs' COM calls into calls on the wrapped stream, and its exceptions into error
 * codes. Read, Seek and Stat share FFailure: once one has caught an error, all three refuse
 * without touching the stream again.
 */
#include "viewer/StreamAdapter.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace pictavo::viewer {

HRESULT StreamAdapter::Fail() {
  // Runs only inside a catch block, where current_exception has a value.
  if (!FFailure) FFailure = std::current_exception();
  return STG_E_READFAULT;
}

HRESULT StreamAdapter::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IStream) || IsEqualIID(riid, IID_ISequentialStream)) {
    *object = static_cast<IStream*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT StreamAdapter::Read(void* buffer, ULONG count, ULONG* read) {
  if (read) *read = 0;
  if (FFailure) return STG_E_READFAULT;
  try {
    auto* out = static_cast<uint8_t*>(buffer);
    ULONG done = 0;
    // The stream may deliver less than asked, so reading goes on until count is reached or nothing
    // more comes. With 60 bytes left, a request for 100 gives 60 and S_FALSE.
    while (done < count) {
      // count is unsigned and may exceed what the stream's signed 32-bit length can express.
      const int32_t chunk = static_cast<int32_t>(std::min<ULONG>(count - done, INT32_MAX));
      const int32_t got = FStream.Read(out + done, chunk);
      if (got <= 0) break;
      done += static_cast<ULONG>(got);
    }
    if (read) *read = done;
    return done == count ? S_OK : S_FALSE;
  } catch (...) {
    return Fail();
  }
}

HRESULT StreamAdapter::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) {
  if (FFailure) return STG_E_READFAULT;
  if (origin > STREAM_SEEK_END) return STG_E_INVALIDFUNCTION;
  try {
    const int64_t now = FStream.Seek(move.QuadPart, static_cast<uint16_t>(origin));
    if (now < 0) return STG_E_INVALIDFUNCTION;
    if (position) position->QuadPart = static_cast<ULONGLONG>(now);
    return S_OK;
  } catch (...) {
    return Fail();
  }
}

HRESULT StreamAdapter::Stat(STATSTG* stat, DWORD) {
  if (stat == nullptr) return STG_E_INVALIDPOINTER;
  if (FFailure) return STG_E_READFAULT;
  try {
    std::memset(stat, 0, sizeof(*stat));
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = static_cast<ULONGLONG>(FStream.GetSize());
    stat->grfMode = STGM_READ;
    return S_OK;
  } catch (...) {
    return Fail();
  }
}

}  // namespace pictavo::viewer
