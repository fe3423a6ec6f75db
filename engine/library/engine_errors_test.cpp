/*
 * Checks message texts, the stored context, the pending native numbers and the conversions of
 * engine errors. Most tests raise through the helper Raised, which goes through the process-wide
 * error state and hands back the caught exception for inspection. Each raise therefore overwrites
 * the shared context and uses up the pending numbers of the calling thread, so the order of steps
 * within a test matters. The test of assigning and clearing uses an error state of its own
 * instead.
 */
#include "engine/library/engine_errors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <thread>

#include "engine/library/os_errors.h"

namespace norvik {
namespace {

// Returns a copy of the caught exception, so its values can be checked after the handler has
// ended. The lines after the try are there for a RaiseError that fails to throw: they report it
// and still give the caller an object.
ENORVIKEngineError Raised(TErrorCode code, const TErrorArgs& args = {}) {
  try {
    RaiseError(code, args);
  } catch (const ENORVIKEngineError& e) {
    return e;
  }
  ADD_FAILURE() << "RaiseError returned";
  return ENORVIKEngineError(NORVIK_NONE, {});
}

// Each case gives the names and the exact message. Key violation names the index before the table,
// though the arguments are given the other way round, so the order comes from the message's own
// value list. In 11303 the value shown as the database is the procedure name. The filter case
// fixes the unsigned form of column -1, and the last two cases the fallback text.
TEST(EngineErrors, MessagesNameTheContextInPlaceholderOrder) {
  const struct {
    TErrorCode Code;
    TErrorArgs Args;
    const char* Message;
  } kCases[] = {
      {NORVIK_KEYVIOL,
       {.TableName = "Customer", .IndexName = "ByName"},
       "NORVIK Engine Error # 9729 Duplicate key found in the index 'ByName' of the table "
       "'Customer'"},
      {NORVIK_REMOTEINVUSER,
       {.RemoteName = "server1"},
       "NORVIK Engine Error # 11290 The user name is either invalid or blank"},
      {11303,
       {.RemoteName = "srv", .UserName = "ali", .ProcedureName = "Proc1"},
       "NORVIK Engine Error # 11303 The procedure user 'ali' does not exist for the database "
       "'Proc1' on the database server at 'srv'"},
      {NORVIK_INVALIDFILTER,
       {.TableName = "T", .Message = "Expected )", .Line = 2, .Column = -1},
       "NORVIK Engine Error # 10051 Filter error for the table 'T' - Expected ) at line 2, "
       "column 4294967295"},
      {NORVIK_SQLPARSE,
       {.Message = "Unexpected end", .Line = 1, .Column = 7},
       "NORVIK Engine Error # 11949 SQL parsing error - Unexpected end at line 1, column 7"},
      {NORVIK_UNCOMPRESS,
       {.TableName = "ignored"},
       "NORVIK Engine Error # 15002 Error uncompressing data"},
      {NORVIK_REMOTECALLBACK, {}, "NORVIK Engine Error # 11284 An unknown error occurred"},
      {1234, {.TableName = "T"}, "NORVIK Engine Error # 1234 An unknown error occurred"},
  };
  for (const auto& c : kCases) {
    const ENORVIKEngineError e = Raised(c.Code, c.Args);
    EXPECT_EQ(e.ErrorCode(), c.Code);
    EXPECT_EQ(e.Message(), c.Message);
    // The message is available both as a string and through what(), and the two must agree.
    EXPECT_STREQ(e.what(), c.Message);
  }
}

TEST(EngineErrors, ANoteIsAddedOnceAndKeepsCodeAndNames) {
  ENORVIKEngineError e = Raised(NORVIK_KEYVIOL, {.TableName = "Customer", .IndexName = "ByName"});
  // An empty note must not take the place of the first real one, which follows.
  e.AddNote("");
  e.AddNote("It was kept.");
  e.AddNote("Not this one.");
  EXPECT_EQ(e.ErrorCode(), NORVIK_KEYVIOL);
  EXPECT_EQ(e.ErrorTableName(), "Customer");
  EXPECT_EQ(e.Note(), "It was kept.");
  // The note is joined to the message with one space, and the third call leaves no trace.
  EXPECT_STREQ(e.what(),
               "NORVIK Engine Error # 9729 Duplicate key found in the index 'ByName' of the table "
               "'Customer' It was kept.");
}

// Every name and number has a different value, so two members swapped in the constructor would
// show up.
TEST(EngineErrors, ExceptionCarriesTheWholeContext) {
  const ENORVIKEngineError e = Raised(NORVIK_REMOTENODBUSER, {.RemoteName = "r",
                                                              .UserName = "u",
                                                              .DatabaseName = "d",
                                                              .TableName = "t",
                                                              .FieldName = "f",
                                                              .IndexName = "i",
                                                              .Message = "m",
                                                              .ProcedureName = "p",
                                                              .EventName = "e",
                                                              .Line = 3,
                                                              .Column = 4});
  EXPECT_EQ(e.ErrorRemoteName(), "r");
  EXPECT_EQ(e.ErrorUserName(), "u");
  EXPECT_EQ(e.ErrorDatabaseName(), "d");
  EXPECT_EQ(e.ErrorTableName(), "t");
  EXPECT_EQ(e.ErrorFieldName(), "f");
  EXPECT_EQ(e.ErrorIndexName(), "i");
  EXPECT_EQ(e.ErrorMessage(), "m");
  EXPECT_EQ(e.ErrorProcedureName(), "p");
  EXPECT_EQ(e.ErrorEventName(), "e");
  EXPECT_EQ(e.ErrorLine(), 3);
  EXPECT_EQ(e.ErrorColumn(), 4);
  // No native number is pending on this thread, so both stay 0 even though all the names are set.
  EXPECT_EQ(e.OSErrorCode(), 0);
  EXPECT_EQ(e.SocketErrorCode(), 0);

  // The context outlives the exception: it stays stored until the next raise or clear.
  const TErrorContext stored = EngineErrors().LastErrorContext();
  EXPECT_EQ(stored.ErrorNumber, NORVIK_REMOTENODBUSER);
  EXPECT_EQ(stored.Args.EventName, "e");

  // The base class is the data-access layer's database error.
  const EDatabaseError& base = e;
  // rfind with position 0 matches at the start only, so this is a prefix test that leaves the rest
  // of the text open.
  EXPECT_EQ(base.Message().rfind("NORVIK Engine Error # 11297 ", 0), 0u);
}

// The pending native number goes into the next error of the same thread only, shows in the
// message of 11047 as an unsigned decimal and is consumed.
TEST(EngineErrors, PendingOSAndSocketNumbersAreConsumedOnce) {
  TEngineErrors::SetPendingOSError(-2);
  TEngineErrors::SetPendingSocketError(10054);
  // The raise on the second thread sees that thread's own zero and must not use up the values set
  // above, which the first raise below still expects.
  std::thread([] {
    EXPECT_EQ(Raised(NORVIK_OSENOENT).OSErrorCode(), 0);  // another thread's pending values
  }).join();

  const ENORVIKEngineError first = Raised(NORVIK_OSUNKNOWN, {.TableName = "/db/a.dat"});
  // -2 as an unsigned 32-bit number is 4294967294, while OSErrorCode keeps the sign.
  EXPECT_STREQ(first.what(),
               "NORVIK Engine Error # 11047 An unknown operating system error 4294967294 "
               "occurred with the table or backup file '/db/a.dat'");
  EXPECT_EQ(first.OSErrorCode(), -2);
  EXPECT_EQ(first.SocketErrorCode(), 10054);

  // Nothing was set in between, so zeros here prove that the first raise cleared both numbers.
  const ENORVIKEngineError second = Raised(NORVIK_OSUNKNOWN, {.TableName = "x"});
  EXPECT_EQ(second.OSErrorCode(), 0);
  EXPECT_EQ(second.SocketErrorCode(), 0);
}

// OSError maps the thread's last native error to its engine code and keeps the native
// number for the message of the raised error.
TEST(EngineErrors, OSErrorKeepsTheNativeNumberForTheRaisedError) {
  OSSetLastError(ENOENT);
  EXPECT_EQ(TEngineErrors::OSError(), NORVIK_OSENOENT);
  // No number is passed to the raise; the ENOENT found in the exception comes from the call to
  // OSError.
  const ENORVIKEngineError missing = Raised(NORVIK_OSENOENT, {.TableName = "a.dat"});
  EXPECT_EQ(missing.OSErrorCode(), ENOENT);
  EXPECT_STREQ(missing.what(),
               "NORVIK Engine Error # 11010 Table or backup file 'a.dat' does not exist");

  // EPIPE has no engine code of its own, so it becomes NORVIK_OSUNKNOWN and only the text tells
  // which error it was. The expected text is built from the constant because errno values differ
  // between platforms.
  OSSetLastError(EPIPE);
  const TErrorCode code = TEngineErrors::OSError();
  EXPECT_EQ(code, NORVIK_OSUNKNOWN);
  EXPECT_EQ(Raised(code, {.TableName = "b.dat"}).Message(),
            "NORVIK Engine Error # 11047 An unknown operating system error " +
                std::to_string(EPIPE) + " occurred with the table or backup file 'b.dat'");
}

TEST(EngineErrors, LongMessagesAreCutTo254Characters) {
  TErrorContext context;
  // Longer than the limit by itself, so the cut falls inside the inserted name.
  context.Args.TableName = std::string(300, 'x');
  EXPECT_EQ(FormatErrorString(NORVIK_BOF, context).size(), 254u);
  // The prefix is not counted in the limit: 27 characters plus 254 give 281.
  EXPECT_EQ(Raised(NORVIK_BOF, context.Args).Message().size(),
            std::string("NORVIK Engine Error # 8705 ").size() + 254);
}

TEST(EngineErrors, AssignAndClearTheStoredContext) {
  // A separate object, so the process-wide context neither affects the test nor is changed by it.
  TEngineErrors errors;
  errors.AssignErrorContexts(NORVIK_TABLEOPEN, 5, 6, {.TableName = "Orders"});
  TErrorContext c = errors.LastErrorContext();
  EXPECT_EQ(c.ErrorNumber, NORVIK_TABLEOPEN);
  EXPECT_EQ(c.OSErrorNumber, 5);
  EXPECT_EQ(c.SocketErrorNumber, 6);
  // The names come from the stored context, while the code is the one passed in; no exception is
  // involved.
  EXPECT_EQ(errors.GetErrorString(NORVIK_TABLEOPEN), "The table 'Orders' is already in use");
  errors.ClearErrorContexts();
  c = errors.LastErrorContext();
  EXPECT_EQ(c.ErrorNumber, NORVIK_NONE);
  EXPECT_EQ(c.OSErrorNumber, 0);
  EXPECT_EQ(c.Args.TableName, "");
  // After clearing, the placeholder is filled with an empty name, and the quotes around it remain.
  EXPECT_EQ(errors.GetErrorString(NORVIK_TABLEOPEN), "The table '' is already in use");
}

// Threads raising different errors at the same time each get their own code and names.
TEST(EngineErrors, ConcurrentRaisesKeepTheirOwnContext) {
  constexpr int kRounds = 2000;
  std::atomic<int> mismatches{0};
  auto worker = [&](TErrorCode code, const std::string& table, const std::string& index) {
    for (int i = 0; i < kRounds; ++i) {
      // Even rounds leave the code as a pending number and odd rounds set nothing. An odd round
      // must therefore report 0, which fails if the round before did not use up its number or if
      // the other thread's number leaked in.
      if (i % 2 == 0) TEngineErrors::SetPendingOSError(code);
      try {
        RaiseError(code, {.TableName = table, .IndexName = index});
      } catch (const ENORVIKEngineError& e) {
        const std::string expected =
            code == NORVIK_KEYVIOL
                ? "NORVIK Engine Error # 9729 Duplicate key found in the index '" + index +
                      "' of the table '" + table + "'"
                : "NORVIK Engine Error # 10031 The table '" + table + "' is already in use";
        // Everything is compared with this thread's own inputs, so a context overwritten by the
        // other thread before the exception was built counts as a mismatch.
        if (e.ErrorCode() != code || e.ErrorTableName() != table || e.ErrorIndexName() != index ||
            e.Message() != expected || e.OSErrorCode() != (i % 2 == 0 ? code : 0)) {
          ++mismatches;
        }
      }
    }
  };
  std::thread a(worker, NORVIK_KEYVIOL, "Customer", "ByName");
  std::thread b(worker, NORVIK_TABLEOPEN, "Orders", "");
  // Both threads must end before the counter is read, as they refer to it on this stack frame.
  a.join();
  b.join();
  EXPECT_EQ(mismatches.load(), 0);
}

TEST(EngineErrors, ExceptionsConvertToTheirCode) {
  EXPECT_EQ(ConvertExceptionToCode(Raised(NORVIK_LOCKED)), NORVIK_LOCKED);
  EXPECT_EQ(ConvertExceptionToCode(std::runtime_error("x")), NORVIK_OSUNKNOWN);
  // EDatabaseError is the base class of the engine exception and carries no engine code, so it is
  // treated like any foreign exception.
  EXPECT_EQ(ConvertExceptionToCode(EDatabaseError("Missing table name")), NORVIK_OSUNKNOWN);
  EXPECT_EQ(ConvertExceptionToCode(std::make_exception_ptr(Raised(NORVIK_EOF))), NORVIK_EOF);
  // An int is not a std::exception; this reaches the catch-all handler of the exception_ptr form.
  EXPECT_EQ(ConvertExceptionToCode(std::make_exception_ptr(42)), NORVIK_OSUNKNOWN);
}

TEST(EngineErrors, ConstantNames) {
  EXPECT_EQ(TranslateErrorConstant(0), "NORVIK_NONE");
  EXPECT_EQ(TranslateErrorConstant(9729), "NORVIK_KEYVIOL");
  // This code has a constant name although its message falls back to the unknown-error text, so
  // the two lookups are independent.
  EXPECT_EQ(TranslateErrorConstant(11284), "NORVIK_REMOTECALLBACK");
  EXPECT_EQ(TranslateErrorConstant(15878), "NORVIK_CANNOTLOADLDDRV");
  EXPECT_EQ(TranslateErrorConstant(11300), "");
  EXPECT_EQ(TranslateErrorConstant(1), "");
  EXPECT_EQ(TranslateErrorConstant(65535), "");
}

}  // namespace
}  // namespace norvik
