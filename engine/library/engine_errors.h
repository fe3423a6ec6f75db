// Engine errors: the error context of the last failure, its lock, and the one engine
// exception, ENORVIKEngineError.
//
// Every failure inside the engine is raised through RaiseError with a numeric code and the
// names that describe it. The context is stored under the engine's error lock, the exception
// is built from it while the lock is still held, and the lock is released as the exception
// leaves RaiseError, so two threads raising at once each get their own code and names.
//
// The error state belongs to the process's one engine object; it lives in the base library
// so that the lowest layers (expression parser, delimited-text parser) can raise too.
#pragma once

#include <cstdint>
#include <exception>
#include <mutex>
#include <string>

#include "engine/library/error_codes.h"

namespace norvik {

// The names that describe one failure. Callers fill only what applies:
//   RaiseError(NORVIK_KEYVIOL, {.TableName = "Customer", .IndexName = "ByName"});
struct TErrorArgs {
  std::string RemoteName;
  std::string UserName;
  std::string DatabaseName;
  std::string TableName;
  std::string FieldName;
  std::string IndexName;
  std::string Message;
  std::string ProcedureName;
  std::string EventName;
  int32_t Line = 0;
  int32_t Column = 0;
};

// The stored context of the last raised error.
struct TErrorContext {
  TErrorCode ErrorNumber = NORVIK_NONE;
  int32_t OSErrorNumber = 0;      // engine code (11010..11047) of a pending OS failure
  int32_t SocketErrorNumber = 0;  // socket error number of a pending socket failure
  TErrorArgs Args;
};

// The engine exception. Its message reads "NORVIK Engine Error # <code> <text>".
class ENORVIKEngineError : public std::exception {
 public:
  ENORVIKEngineError(TErrorCode code, const TErrorContext& context);

  TErrorCode ErrorCode() const { return FErrorCode; }
  const TErrorContext& Context() const { return FContext; }
  const std::string& Message() const { return FMessage; }
  const char* what() const noexcept override { return FMessage.c_str(); }

 private:
  TErrorCode FErrorCode;
  TErrorContext FContext;
  std::string FMessage;
};

// Maximum length of a formatted message text.
inline constexpr int MAX_ERRORMSGLEN = 254;

// The message text of a code formatted with a context, cut to MAX_ERRORMSGLEN characters.
// A code without a message of its own gives "An unknown error occurred".
std::string FormatErrorString(TErrorCode code, const TErrorContext& context);

// The engine's error state: the context of the last error and the lock that guards it.
class TEngineErrors {
 public:
  // Stores the context and raises ENORVIKEngineError; never returns.
  [[noreturn]] void RaiseError(TErrorCode code, const TErrorArgs& args = {});

  void ClearErrorContexts();
  void LockErrorInformation() { FErrorSection.lock(); }
  void UnlockErrorInformation() { FErrorSection.unlock(); }

  // A copy of the stored context (taken under the error lock).
  TErrorContext LastErrorContext();

  // The message of a code formatted with the stored context (at most MAX_ERRORMSGLEN).
  std::string GetErrorString(TErrorCode code);

  // Pending values consumed by the next RaiseError of the calling thread.
  static void SetPendingOSError(int32_t engineCode);
  static void SetPendingSocketError(int32_t socketError);

 private:
  std::recursive_mutex FErrorSection;
  TErrorContext FLast;
};

// The process's one error state.
TEngineErrors& EngineErrors();

// Shorthand for EngineErrors().RaiseError.
[[noreturn]] void RaiseError(TErrorCode code, const TErrorArgs& args = {});

// The engine code carried by an exception: its ErrorCode for the engine exception,
// NORVIK_OSUNKNOWN for any other.
TErrorCode ConvertExceptionToCode(const std::exception& e);

}  // namespace norvik
