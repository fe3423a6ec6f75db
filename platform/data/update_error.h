// EUpdateError: the error a provider reports for a record it could not apply. It keeps the
// message and error code of the failure, the code of the update error that came before it in
// the same apply (0 for none), and the failure itself.
#pragma once

#include <exception>
#include <string>
#include <utility>

#include "engine/library/database_error.h"

namespace norvik {

class EUpdateError : public EDatabaseError {
 public:
  EUpdateError(std::string message, std::string context, int errorCode, int previousError,
               std::exception_ptr originalException)
      : EDatabaseError(std::move(message)),
        FContext(std::move(context)),
        FErrorCode(errorCode),
        FPreviousError(previousError),
        FOriginalException(std::move(originalException)) {}

  const std::string& Context() const { return FContext; }
  int ErrorCode() const { return FErrorCode; }
  int PreviousError() const { return FPreviousError; }
  const std::exception_ptr& OriginalException() const { return FOriginalException; }

 private:
  std::string FContext;
  int FErrorCode;
  int FPreviousError;
  std::exception_ptr FOriginalException;
};

}  // namespace norvik
