/*
 * Turns an error code and its names into a formatted message and a thrown engine exception. Native
 * error numbers wait in thread-local variables until RaiseError moves them, with the code and
 * names, into the shared context; NORVIKError then builds the exception from that context. The
 * exception holds its own copies, so a later raise that overwrites the context does not change it.
 * The conversion functions go the other way, from an exception back to a code or from a code to
 * its constant name.
 */
#include "engine/library/engine_errors.h"

#include <string_view>

#include "engine/library/error_messages.h"
#include "engine/library/os_errors.h"

namespace norvik {
namespace {

// Pending values of the calling thread, consumed by its next RaiseError.
thread_local int32_t tPendingOSError = 0;
thread_local int32_t tPendingSocketError = 0;

constexpr std::string_view kUnknownError = "An unknown error occurred";

std::string ValueText(TErrorValue value, const TErrorContext& c) {
  const TErrorArgs& a = c.Args;
  switch (value) {
    case TErrorValue::Table:
      return a.TableName;
    case TErrorValue::Database:
      return a.DatabaseName;
    case TErrorValue::Field:
      return a.FieldName;
    case TErrorValue::Index:
      return a.IndexName;
    case TErrorValue::User:
      return a.UserName;
    case TErrorValue::Remote:
      return a.RemoteName;
    case TErrorValue::Procedure:
      return a.ProcedureName;
    case TErrorValue::Event:
      return a.EventName;
    case TErrorValue::Message:
      return a.Message;
    case TErrorValue::Line:
      // Numbers are shown as unsigned 32-bit values, so a column of -1 reads 4294967295.
      return std::to_string(static_cast<uint32_t>(a.Line));
    case TErrorValue::Column:
      return std::to_string(static_cast<uint32_t>(a.Column));
    case TErrorValue::OSErrorNumber:
      return std::to_string(static_cast<uint32_t>(c.OSErrorNumber));
  }
  return {};
}

}  // namespace

std::string FormatErrorString(TErrorCode code, const TErrorContext& context) {
  const TErrorMessage* entry = FindErrorMessage(code);
  // An entry may exist without a text, so both cases fall back to the same sentence.
  std::string_view text = (entry && !entry->Text.empty()) ? entry->Text : kUnknownError;
  std::string out;
  out.reserve(text.size() + 64);
  const TErrorValue* next = entry ? entry->Values.begin() : nullptr;
  const TErrorValue* end = entry ? entry->Values.end() : nullptr;
  for (size_t i = 0; i < text.size(); ++i) {
    // %s and %u are treated alike: each takes the next value of the entry's list, whatever its
    // kind. Any other '%', or one at the very end, is copied as it stands. Inserted values are not
    // scanned again, so a name containing "%s" appears unchanged.
    if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == 's' || text[i + 1] == 'u')) {
      // A placeholder beyond the last value is dropped from the text.
      if (next != end) out += ValueText(*next++, context);
      ++i;
    } else {
      out += text[i];
    }
    // One value can overshoot the limit, since it is appended whole; the resize below cuts the
    // excess. A 300-character table name ends the loop at once and leaves 254 characters in all.
    if (out.size() >= static_cast<size_t>(MAX_ERRORMSGLEN)) break;
  }
  if (out.size() > static_cast<size_t>(MAX_ERRORMSGLEN)) out.resize(MAX_ERRORMSGLEN);
  return out;
}

// The length limit covers the formatted text alone; the prefix with the code comes on top of it.
ENORVIKEngineError::ENORVIKEngineError(TErrorCode code, const TErrorContext& context)
    : EDatabaseError("NORVIK Engine Error # " + std::to_string(code) + " " +
                     FormatErrorString(code, context)),
      FErrorCode(code),
      FOSErrorCode(context.OSErrorNumber),
      FSocketErrorCode(context.SocketErrorNumber),
      FErrorRemoteName(context.Args.RemoteName),
      FErrorUserName(context.Args.UserName),
      FErrorDatabaseName(context.Args.DatabaseName),
      FErrorTableName(context.Args.TableName),
      FErrorFieldName(context.Args.FieldName),
      FErrorIndexName(context.Args.IndexName),
      FErrorMessage(context.Args.Message),
      FErrorProcedureName(context.Args.ProcedureName),
      FErrorEventName(context.Args.EventName),
      FErrorLine(context.Args.Line),
      FErrorColumn(context.Args.Column) {}

void ENORVIKEngineError::AddNote(std::string_view sentence) {
  // An empty sentence is ignored without using up the single place for a note.
  if (!FNote.empty() || sentence.empty()) return;
  FNote = sentence;
  AppendSentence(sentence);
}

void TEngineErrors::RaiseError(TErrorCode code, const TErrorArgs& args) {
  // The mutex has to be recursive: the methods called below lock it again on this same thread.
  std::lock_guard<std::recursive_mutex> guard(FErrorSection);
  ClearErrorContexts();
  AssignErrorContexts(code, tPendingOSError, tPendingSocketError, args);
  // Must be cleared before NORVIKError, which throws, so nothing after it would run.
  tPendingOSError = 0;
  tPendingSocketError = 0;
  NORVIKError(code);
}

void TEngineErrors::NORVIKError(TErrorCode code) {
  std::lock_guard<std::recursive_mutex> guard(FErrorSection);
  throw ENORVIKEngineError(code, FLast);
}

void TEngineErrors::AssignErrorContexts(TErrorCode code, int32_t osErrorNumber,
                                        int32_t socketErrorNumber, const TErrorArgs& args) {
  std::lock_guard<std::recursive_mutex> guard(FErrorSection);
  FLast.ErrorNumber = code;
  FLast.OSErrorNumber = osErrorNumber;
  FLast.SocketErrorNumber = socketErrorNumber;
  FLast.Args = args;
}

void TEngineErrors::ClearErrorContexts() {
  std::lock_guard<std::recursive_mutex> guard(FErrorSection);
  FLast = TErrorContext{};
}

TErrorContext TEngineErrors::LastErrorContext() {
  std::lock_guard<std::recursive_mutex> guard(FErrorSection);
  // The copy is made before the guard releases the lock, so the caller gets a consistent context.
  return FLast;
}

std::string TEngineErrors::GetErrorString(TErrorCode code) {
  std::lock_guard<std::recursive_mutex> guard(FErrorSection);
  return FormatErrorString(code, FLast);
}

TErrorCode TEngineErrors::OSError() {
  // The native number is stored while the mapped engine code is returned: after ENOENT the pending
  // value is ENOENT and the result NORVIK_OSENOENT.
  tPendingOSError = OSLastError();
  return OSLastNativeError();
}

void TEngineErrors::SetPendingOSError(int32_t nativeError) {
  tPendingOSError = nativeError;
}
void TEngineErrors::SetPendingSocketError(int32_t socketError) {
  tPendingSocketError = socketError;
}

TEngineErrors& EngineErrors() {
  // Created on first use, which C++ makes thread-safe, so an error raised during static
  // initialisation finds it ready.
  static TEngineErrors errors;
  return errors;
}

void RaiseError(TErrorCode code, const TErrorArgs& args) {
  EngineErrors().RaiseError(code, args);
}

TErrorCode ConvertExceptionToCode(const std::exception& e) {
  // Needs the exception caught by reference; a copy sliced to std::exception would no longer be
  // recognised.
  if (auto* engine = dynamic_cast<const ENORVIKEngineError*>(&e)) return engine->ErrorCode();
  return NORVIK_OSUNKNOWN;
}

TErrorCode ConvertExceptionToCode(const std::exception_ptr& e) {
  // The type inside an exception_ptr can be examined by rethrowing it. Both handlers stop it here,
  // and a null pointer skips the throw and ends at NORVIK_OSUNKNOWN.
  try {
    if (e) std::rethrow_exception(e);
  } catch (const ENORVIKEngineError& engine) {
    return engine.ErrorCode();
  } catch (...) {
  }
  return NORVIK_OSUNKNOWN;
}

std::string_view TranslateErrorConstant(TErrorCode code) {
  const TErrorMessage* entry = FindErrorMessage(code);
  return entry ? entry->Constant : std::string_view{};
}

}  // namespace norvik
