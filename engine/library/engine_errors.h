// Engine errors: the error context of the last failure, its lock, and the one engine
// exception, ENORVIKEngineError.
//
// Every failure inside the engine is raised through RaiseError with a numeric code and the
// names that describe it. The context is stored under the engine's error lock, the exception
// is built from it while the lock is still held, and the lock is released as the exception
// leaves RaiseError, so two threads raising at once each get their own code and names.
//
// A failing operating-system or socket call leaves its native error number pending for the
// calling thread (OSError, SetPendingSocketError); the thread's next RaiseError moves it into
// the context and clears it. The context keeps the native number, not the engine code: the
// engine code is the raised code itself, and the message of NORVIK_OSUNKNOWN shows the
// native number.
//
// The error state belongs to the process's one engine object; it lives in the base library
// so that the lowest layers (expression parser, delimited-text parser) can raise too. The
// engine object (engine/storage/data_engine.h) offers the same operations by delegation.
#pragma once

#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/library/database_error.h"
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
  int32_t OSErrorNumber = 0;      // native error number of a pending OS failure (errno)
  int32_t SocketErrorNumber = 0;  // socket error number of a pending socket failure
  TErrorArgs Args;
};

// Maximum length of a formatted message text.
inline constexpr int MAX_ERRORMSGLEN = 254;

// The engine exception. Its message reads "NORVIK Engine Error # <code> <text>", the text
// being the code's message filled from the context and cut to MAX_ERRORMSGLEN characters.
class ENORVIKEngineError : public EDatabaseError {
 public:
  ENORVIKEngineError(TErrorCode code, const TErrorContext& context);

  TErrorCode ErrorCode() const { return FErrorCode; }
  int32_t OSErrorCode() const { return FOSErrorCode; }
  int32_t SocketErrorCode() const { return FSocketErrorCode; }
  const std::string& ErrorRemoteName() const { return FErrorRemoteName; }
  const std::string& ErrorUserName() const { return FErrorUserName; }
  const std::string& ErrorDatabaseName() const { return FErrorDatabaseName; }
  const std::string& ErrorTableName() const { return FErrorTableName; }
  const std::string& ErrorFieldName() const { return FErrorFieldName; }
  const std::string& ErrorIndexName() const { return FErrorIndexName; }
  const std::string& ErrorMessage() const { return FErrorMessage; }
  const std::string& ErrorProcedureName() const { return FErrorProcedureName; }
  const std::string& ErrorEventName() const { return FErrorEventName; }
  int32_t ErrorLine() const { return FErrorLine; }
  int32_t ErrorColumn() const { return FErrorColumn; }

  // What the failure left behind, as one sentence added to the message, for a caller that
  // knows more than the failing call did (a rebuild that took its steps back). The code and
  // the names stay; only the first note is kept.
  void AddNote(std::string_view sentence);
  const std::string& Note() const { return FNote; }

 private:
  TErrorCode FErrorCode;
  int32_t FOSErrorCode;
  int32_t FSocketErrorCode;
  std::string FErrorRemoteName;
  std::string FErrorUserName;
  std::string FErrorDatabaseName;
  std::string FErrorTableName;
  std::string FErrorFieldName;
  std::string FErrorIndexName;
  std::string FErrorMessage;
  std::string FErrorProcedureName;
  std::string FErrorEventName;
  int32_t FErrorLine;
  int32_t FErrorColumn;
  std::string FNote;
};

// The message text of a code formatted with a context, cut to MAX_ERRORMSGLEN characters.
// A code without a message of its own gives "An unknown error occurred".
std::string FormatErrorString(TErrorCode code, const TErrorContext& context);

// The engine's error state: the context of the last error and the lock that guards it.
class TEngineErrors {
 public:
  // Clears the context, stores the code, the calling thread's pending OS and socket error
  // numbers (then clears them) and the names, and raises ENORVIKEngineError built from the
  // stored context. The error lock is held until the exception has left; never returns.
  [[noreturn]] void RaiseError(TErrorCode code, const TErrorArgs& args = {});

  // Stores the fourteen values of a context.
  void AssignErrorContexts(TErrorCode code, int32_t osErrorNumber, int32_t socketErrorNumber,
                           const TErrorArgs& args);
  // Sets every context value to zero or empty.
  void ClearErrorContexts();
  void LockErrorInformation() { FErrorSection.lock(); }
  void UnlockErrorInformation() { FErrorSection.unlock(); }

  // A copy of the stored context (taken under the error lock).
  TErrorContext LastErrorContext();

  // The message of a code formatted with the stored context (at most MAX_ERRORMSGLEN).
  std::string GetErrorString(TErrorCode code);

  // Raises ENORVIKEngineError for code from the stored context. Only RaiseError calls it,
  // while it holds the error lock.
  [[noreturn]] void NORVIKError(TErrorCode code);

  // The engine code (11010..11047) of the calling thread's last failed OS-layer call; its
  // native number becomes the thread's pending OS error. Call it right after the failure.
  static TErrorCode OSError();

  // Pending values of the calling thread, consumed by its next RaiseError.
  static void SetPendingOSError(int32_t nativeError);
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
// The same for an exception caught with catch (...) (std::current_exception()).
TErrorCode ConvertExceptionToCode(const std::exception_ptr& e);

// The constant name of an error code ("NORVIK_KEYVIOL"); empty for a code without one.
std::string_view TranslateErrorConstant(TErrorCode code);

}  // namespace norvik
