#include "engine/library/os_errors.h"

#include <cerrno>

namespace norvik {
namespace {

thread_local int32_t tLastError = 0;

}  // namespace

int32_t OSLastError() {
  return tLastError;
}

void OSSetLastError(int32_t nativeError) {
  tLastError = nativeError;
}

TErrorCode OSLastNativeError() {
  return OSNativeErrorToCode(tLastError);
}

TErrorCode OSNativeErrorToCode(int32_t nativeError) {
  switch (nativeError) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
      return NORVIK_OSENOENT;  // file or path not found
    case EMFILE:
    case ENFILE:
      return NORVIK_OSEMFILE;  // too many open files
    case EACCES:
    case EPERM:
    case EROFS:
    case EBUSY:
    case ETXTBSY:
    case EEXIST:
    case EISDIR:
    case EAGAIN:
      return NORVIK_OSEACCES;  // access denied, in use (share mode or lock), already exists
    case EBADF:
      return NORVIK_OSEBADF;
    case ENOMEM:
      return NORVIK_OSENOMEM;
    case ENODEV:
    case ENXIO:
      return NORVIK_OSENODEV;
    case EXDEV:
      return NORVIK_OSENOTSAM;
    default:
      return NORVIK_OSUNKNOWN;
  }
}

}  // namespace norvik
