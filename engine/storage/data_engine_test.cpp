/*
 * Checks the engine object through its public fields and calls: defaults, lock layout, random
 * numbers, buffer encryption, compression, custom functions and error texts. Tests that change
 * settings or install callbacks build an engine of their own, while the error and shared-engine
 * tests use the one that DataEngine() returns. Callbacks are installed before the call that uses
 * them, and a handler's result is checked as well as its failure. Expected values are written out
 * as literals where the lock layout, cipher bytes or messages must not change.
 */
#include "engine/storage/data_engine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/storage/engine_instance.h"
#include "engine/storage/storage_testutil.h"

namespace norvik {
namespace {

using testing::ToHex;

// These values hold before Initialize has run. The signature digest has to match the signature
// text from the start.
TEST(DataEngine, ConstructorDefaults) {
  TDataEngine e;
  EXPECT_FALSE(e.FInitialized);
  EXPECT_FALSE(e.FIsServer);
  EXPECT_EQ(e.FSignature, "DLDOOU_BRK");
  EXPECT_EQ(e.FSignatureDigest, MD5String("DLDOOU_BRK"));
  EXPECT_EQ(e.FDataExtension, ".dat");
  EXPECT_EQ(e.FIndexExtension, ".idx");
  EXPECT_EQ(e.FBlobExtension, ".blb");
  EXPECT_EQ(e.FDataBackupExtension, ".dbk");
  EXPECT_EQ(e.FIndexBackupExtension, ".ibk");
  EXPECT_EQ(e.FBlobBackupExtension, ".bbk");
  EXPECT_EQ(e.FDataUpgradeExtension, ".dup");
  EXPECT_EQ(e.FIndexUpgradeExtension, ".iup");
  EXPECT_EQ(e.FBlobUpgradeExtension, ".bup");
  EXPECT_EQ(e.FDataTempExtension, ".dat");
  EXPECT_EQ(e.FIndexTempExtension, ".idx");
  EXPECT_EQ(e.FBlobTempExtension, ".blb");
  EXPECT_FALSE(e.FTempTablesInDataDirectory);
  EXPECT_EQ(e.FMaxDataBufferSize, 32768);
  EXPECT_EQ(e.FMaxDataBufferCount, 8192);
  EXPECT_EQ(e.FMaxIndexBufferSize, 65536);
  EXPECT_EQ(e.FMaxIndexBufferCount, 8192);
  EXPECT_EQ(e.FMaxBlobBufferSize, 32768);
  EXPECT_EQ(e.FMaxBlobBufferCount, 8192);
  EXPECT_EQ(e.FFilterIndexThreshhold, 1);
  EXPECT_EQ(e.FLockFileName, "norvik.lck");
  EXPECT_EQ(e.FReadLockWaitTime, 3);
  EXPECT_EQ(e.FReadLockRetries, 32768);
  EXPECT_EQ(e.FWriteLockWaitTime, 3);
  EXPECT_EQ(e.FWriteLockRetries, 32768);
  EXPECT_EQ(e.FTransLockWaitTime, 3);
  EXPECT_EQ(e.FTransLockRetries, 32768);
  EXPECT_EQ(e.FMaxReadLockCount, 100);
  EXPECT_EQ(e.FDefaultEncryptionPassword, "");  // no built-in password
  EXPECT_FALSE(e.FLargeFileSupport);
  EXPECT_EQ(e.GetFunctionCount(), 0);

  // Changing the signature must renew the digest with it, otherwise the two would describe
  // different texts.
  e.SetSignature("OTHER");
  EXPECT_EQ(e.FSignature, "OTHER");
  EXPECT_EQ(e.FSignatureDigest, MD5String("OTHER"));
}

// The lock positions are counted down from the file lock byte. They lie above the largest file
// size: the lowest one here, 4,094,967,295, is greater than 4,000,000,000, so a lock never covers
// table data.
TEST(DataEngine, LockLayoutWithoutLargeFiles) {
  TDataEngine e;
  e.Initialize("my.lck");
  EXPECT_TRUE(e.FInitialized);
  EXPECT_EQ(e.FLockFileName, "my.lck");
  EXPECT_EQ(e.FMaximumFileSize, 4'000'000'000);
  EXPECT_EQ(e.FMaximumNumRecords, 200'000'000);
  EXPECT_EQ(e.FFileLockByte, 0xFFFFFFFF);
  EXPECT_EQ(e.FFileLockRange, 0xFFFF);
  // This is the file lock byte less its range: 0xFFFFFFFF - 0xFFFF = 0xFFFF0000.
  EXPECT_EQ(e.FTransLockByte, 0xFFFF0000);
  EXPECT_EQ(e.FTransLockRange, 0x1000);
  // The next step down takes off the transaction range: 0xFFFF0000 - 0x1000 = 0xFFFEF000. Read and
  // write locks share this start.
  EXPECT_EQ(e.FReadLockByte, 0xFFFEF000);
  EXPECT_EQ(e.FWriteLockByte, 0xFFFEF000);
  EXPECT_EQ(e.FReadLockRange, 0xFFFF);
  EXPECT_EQ(e.FWriteLockRange, 0xFFFF);
  EXPECT_EQ(e.FTransWriteLockRange, 0x0FFFF000);
  EXPECT_EQ(e.FRecordLockByte, 0xFFFFFFFF);
  EXPECT_EQ(e.FRecordLockRange, 200'000'000);
  // The record lock byte less the record range: 4,294,967,295 - 200,000,000 = 4,094,967,295. A
  // change to the record limit moves the semaphores with it.
  EXPECT_EQ(e.FSemaphoreLockByte, 4'094'967'295);
  EXPECT_EQ(e.FSemaphoreLockRange, 1024);
}

TEST(DataEngine, LockLayoutWithLargeFiles) {
  TDataEngine e;
  // The flag has to be set before Initialize, which works out the positions. The same steps are
  // then taken down from the largest signed 64-bit value.
  e.FLargeFileSupport = true;
  e.Initialize("norvik.lck");
  EXPECT_EQ(e.FMaximumFileSize, 128'000'000'000);
  EXPECT_EQ(e.FMaximumNumRecords, 1'000'000'000);
  EXPECT_EQ(e.FFileLockByte, 0x7FFFFFFFFFFFFFFF);
  EXPECT_EQ(e.FTransLockByte, 0x7FFFFFFFFFFF0000);
  EXPECT_EQ(e.FReadLockByte, 0x7FFFFFFFFFFEF000);
  EXPECT_EQ(e.FWriteLockByte, e.FReadLockByte);
  EXPECT_EQ(e.FRecordLockRange, 1'000'000'000);
  // The record range is 1,000,000,000 here, so the semaphores start that far below the top byte.
  EXPECT_EQ(e.FSemaphoreLockByte, 0x7FFFFFFFFFFFFFFF - 1'000'000'000);
}

TEST(DataEngine, ResetKeepsSettingsAndInitializeMayRunAgain) {
  TDataEngine e;
  int loads = 0;
  // The counter shows how often the definitions are asked for, which tells a fresh load from a
  // list left over from the first one.
  e.SetGetCustomFunctionsCallback([&](std::vector<TFunctionDefinition>& defs, uint16_t) {
    ++loads;
    defs.push_back({.FunctionName = "F1"});
  });
  e.FMaxIndexBufferSize = 40000;
  e.Initialize("a.lck");
  EXPECT_EQ(e.GetFunctionCount(), 1);
  // Reset drops the initialized mark and the function definitions, by position and by name. Buffer
  // settings, the lock file name and the installed callback stay, so the next Initialize can load
  // the functions again.
  e.Reset();
  EXPECT_FALSE(e.FInitialized);
  EXPECT_EQ(e.GetFunctionCount(), 0);
  EXPECT_EQ(e.GetFunctionDefinitionByName("F1"), nullptr);
  EXPECT_EQ(e.FMaxIndexBufferSize, 40000);
  EXPECT_EQ(e.FLockFileName, "a.lck");

  // Changing the flag between the two runs shows that the second Initialize computes the lock
  // positions anew and does not keep those of the small layout.
  e.FLargeFileSupport = true;
  e.Initialize("b.lck");
  EXPECT_TRUE(e.FInitialized);
  EXPECT_EQ(e.GetFunctionCount(), 1);
  EXPECT_EQ(loads, 2);
  EXPECT_EQ(e.FTransLockByte, 0x7FFFFFFFFFFF0000);
}

TEST(DataEngine, RandomStaysInRange) {
  TDataEngine e;
  e.Initialize("norvik.lck");
  // A range of zero has no number below it, so 0 is the agreed answer and not an error.
  EXPECT_EQ(e.Random(0), 0u);
  EXPECT_EQ(e.Random(1), 0u);
  // With 1000 draws over 8 values each is expected about 125 times. An even generator would miss
  // one of them with a chance far below one in 10^50, so the check at the end does not fail by
  // luck.
  std::vector<int> seen(8);
  for (int i = 0; i < 1000; ++i) {
    const uint32_t r = e.Random(8);
    // This must be an ASSERT: the number indexes the vector on the next line, and a value of 8 or
    // more would write past its end.
    ASSERT_LT(r, 8u);
    ++seen[r];
  }
  for (int count : seen) EXPECT_GT(count, 0);
}

// Built-in encryption of buffers keyed with MD5("secret"): whole 8-byte blocks chained from a
// zero IV, the tail left as it is, every buffer a new chain. The cipher bytes are Blowfish-CBC
// of the bytes 00 01 02 ... under that key.
TEST(DataEngine, EncryptsWholeBlocksAndLeavesTheTail) {
  TDataEngine e;
  const TMD5Digest key = MD5String("secret");
  // The 16 bytes of the digest are the key, not the text it was made from.
  std::unique_ptr<TCryptoState> state = e.CryptoInit(key.v.data(), 16);

  // The sizes cover no data, less than a block, exactly one block, one block with 5 bytes left
  // over, and two blocks with 4 left over. The first 8 cipher bytes agree in the last three cases
  // because each chain starts from the same value.
  const struct {
    int32_t Size;
    const char* Expected;
  } kCases[] = {
      {0, ""},
      {7, "00010203040506"},
      {8, "5BCD00EEA3C906B1"},
      {13, "5BCD00EEA3C906B108090A0B0C"},
      {20, "5BCD00EEA3C906B103CEAF2ED95A019810111213"},
  };
  for (const auto& c : kCases) {
    std::vector<uint8_t> buffer(c.Size);
    std::iota(buffer.begin(), buffer.end(), uint8_t{0});
    const std::vector<uint8_t> plain = buffer;
    e.Encrypt(*state, buffer.data(), c.Size);
    EXPECT_EQ(ToHex(buffer.data(), buffer.size()), c.Expected) << c.Size;
    // Decryption has to leave the same tail alone as encryption did. With 13 bytes, both work on
    // the first 8 and pass over the last 5.
    e.Decrypt(*state, buffer.data(), c.Size);
    EXPECT_EQ(buffer, plain) << c.Size;
  }

  // The chain restarts with every buffer: the same 16 bytes give the same cipher text twice.
  uint8_t first[16] = {}, second[16] = {};
  e.Encrypt(*state, first, 16);
  e.Encrypt(*state, second, 16);
  EXPECT_EQ(0, std::memcmp(first, second, 16));
}

// The built-in path gives exactly the bytes of the chained block calls and leaves the shared
// state's chaining value alone.
TEST(DataEngine, BuiltInEncryptMatchesChainedBlockCalls) {
  TDataEngine e;
  const uint8_t key[] = "another key";
  // The size of the array counts the closing null, so this key has 12 bytes.
  std::unique_ptr<TCryptoState> state = e.CryptoInit(key, sizeof key);
  uint8_t viaBuffer[40], viaBlocks[40];
  // The cast keeps the low 8 bits: index 9 gives 279, stored as 23.
  for (int i = 0; i < 40; ++i) viaBuffer[i] = viaBlocks[i] = static_cast<uint8_t>(i * 31);
  e.Encrypt(*state, viaBuffer, 40);
  // Each call carries the chaining value on in the state, so the five calls must run in order.
  // They match only if the Encrypt above left the state at the start of a chain. Had it moved the
  // value, the first block here would already differ.
  for (int i = 0; i < 40; i += 8) e.EncryptBlock(*state, viaBlocks + i);
  // The block calls have moved the chaining value, and this puts it back to the initial block
  // before the comparison below.
  e.CryptoReset(*state);
  EXPECT_EQ(0, std::memcmp(viaBuffer, viaBlocks, 40));
  const TBlowfishData& data = static_cast<TBlowfishState&>(*state).Data;
  EXPECT_EQ(0, std::memcmp(data.LastBlock, data.InitBlock, 8));
}

// Parts of a buffer decrypted alone, each given the stored block before it, give the bytes
// of the whole buffer decrypted at once.
TEST(DataEngine, BuiltInDecryptPartMatchesTheWholeBuffer) {
  TDataEngine e;
  const uint8_t key[] = "part key";
  std::unique_ptr<TCryptoState> state = e.CryptoInit(key, sizeof key);
  std::vector<uint8_t> stored(96);
  for (size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<uint8_t>(i * 7 + 3);
  e.Encrypt(*state, stored.data(), 96);
  std::vector<uint8_t> whole = stored;
  e.Decrypt(*state, whole.data(), 96);
  // The parts start and end on block boundaries. They cover the first block alone, runs from the
  // start and the middle, and the last block of the 96 bytes.
  const struct {
    int32_t From, Size;
  } kParts[] = {{0, 8}, {0, 40}, {8, 8}, {16, 48}, {88, 8}, {40, 56}};
  for (const auto& part : kParts) {
    std::vector<uint8_t> bytes = stored;
    // In CBC a block needs the cipher text before it, so it is taken from the stored bytes and not
    // from decrypted ones. The part at 16 gets the block at 8, and a part at 0 has none and starts
    // the chain.
    const uint8_t* previous = part.From > 0 ? stored.data() + part.From - 8 : nullptr;
    ASSERT_TRUE(e.DecryptPart(*state, bytes.data() + part.From, part.Size, previous));
    EXPECT_EQ(0, std::memcmp(bytes.data() + part.From, whole.data() + part.From,
                             static_cast<size_t>(part.Size)))
        << part.From << "+" << part.Size;
    // The bytes after the part must still be as stored. For the part of 48 bytes from 16 that is
    // the last 32 bytes, and for the part at 88 nothing is left to compare.
    EXPECT_EQ(
        0, std::memcmp(bytes.data() + part.From + part.Size, stored.data() + part.From + part.Size,
                       static_cast<size_t>(96 - part.From - part.Size)));
  }
  // An installed cipher chains through its state: no part is decrypted alone.
  e.SetDecryptBlockCallback([](TCryptoState&, uint8_t* b) { b[0] ^= 1; });
  std::vector<uint8_t> bytes = stored;
  EXPECT_FALSE(e.DecryptPart(*state, bytes.data(), 16, nullptr));
  // An empty part is refused too: the answer depends on the installed cipher and not on the size,
  // so a caller can rely on it before it has any data.
  EXPECT_FALSE(e.DecryptPart(*state, bytes.data(), 0, nullptr));
  EXPECT_EQ(bytes, stored);
}

// A toy cipher installed through the hooks: each block is XORed with a running counter.
struct TCounterState : TCryptoState {
  // The value XORed into the next block.
  uint8_t Counter = 0;
  // Counts the runs of the reset hook, so that a reset after a failure can be told from none.
  int Resets = 0;
};

TEST(DataEngine, EncryptionHooksReplaceTheCipherAndResetOnEveryExit) {
  TDataEngine e;
  e.SetCryptoInitCallback([](const void*, int32_t) { return std::make_unique<TCounterState>(); });
  // XOR undoes itself, so one handler serves both directions.
  auto block = [](TCryptoState& s, uint8_t* b) {
    auto& c = static_cast<TCounterState&>(s);
    for (int i = 0; i < 8; ++i) b[i] ^= c.Counter;
    // The block is already changed when this throws. From a counter of 1, two blocks pass (to 2,
    // then 3) and the third raises it to 4 and fails.
    if (++c.Counter == 4) throw std::runtime_error("handler failed");
  };
  e.SetEncryptBlockCallback(block);
  e.SetDecryptBlockCallback(block);
  e.SetCryptoResetCallback([](TCryptoState& s) {
    auto& c = static_cast<TCounterState&>(s);
    // The chain starts at 1, so that even the first block is visibly changed.
    c.Counter = 1;
    ++c.Resets;
  });
  std::unique_ptr<TCryptoState> state = e.CryptoInit("k", 1);
  auto& counter = static_cast<TCounterState&>(*state);
  // A new state counts from 0 and no reset has run yet, so the start value is set by hand.
  counter.Counter = 1;

  uint8_t buffer[17] = {};
  e.Encrypt(*state, buffer, 17);
  // Eight bytes of 01 and eight of 02 come from the two whole blocks. The 17th byte is the tail,
  // which never reaches the handler.
  EXPECT_EQ(ToHex(buffer, 17), "0101010101010101020202020202020200");
  EXPECT_EQ(counter.Resets, 1);

  uint8_t three[24] = {};
  // The third block throws. The reset must run on this exit as well, or the next buffer would go
  // on from a counter of 4.
  EXPECT_THROW(e.Encrypt(*state, three, 24), std::runtime_error);  // passed on unchanged
  EXPECT_EQ(counter.Resets, 2);
  EXPECT_EQ(counter.Counter, 1);

  // Cleared hooks bring back Blowfish; a state of the other kind is refused.
  e.SetEncryptBlockCallback(nullptr);
  e.SetCryptoResetCallback(nullptr);
  EXPECT_THROW(e.Encrypt(*state, buffer, 8), std::invalid_argument);
}

TEST(DataEngine, CompressionRoundTripsAndRaisesEngineErrors) {
  TDataEngine e;
  std::string text;
  // 20 characters 5000 times make 100,000 bytes, more than the 65536 limit used further down.
  for (int i = 0; i < 5000; ++i) text += "question and answer ";
  for (uint8_t level : {0, 1, 6, 9}) {
    const std::vector<uint8_t> packed = e.Compress(text.data(), int32_t(text.size()), level);
    const std::vector<uint8_t> back =
        e.Decompress(packed.data(), int32_t(packed.size()), int32_t(text.size()));
    EXPECT_EQ(std::string(back.begin(), back.end()), text) << int(level);
  }

  // Returns the message of an engine error, or a fixed text when nothing is thrown, so a missing
  // error shows up as a plain mismatch. Other exception types are not caught and fail the test.
  auto code = [](auto&& f) -> std::string {
    try {
      f();
    } catch (const ENORVIKEngineError& err) {
      return err.Message();
    }
    return "no error";
  };
  const std::string garbage = "this is not a zlib stream at all";
  // The limit of 1 MiB is generous, so it is the data that is refused here and not its size.
  EXPECT_EQ(code([&] { e.Decompress(garbage.data(), int32_t(garbage.size()), 1 << 20); }),
            "NORVIK Engine Error # 15002 Error uncompressing data");
  const std::vector<uint8_t> packed = e.Compress(text.data(), int32_t(text.size()), 9);
  // This stream is sound but unpacks to 100,000 bytes, more than the 65536 allowed, and gives the
  // same error as damaged data.
  EXPECT_EQ(code([&] { e.Decompress(packed.data(), int32_t(packed.size()), 65536); }),
            "NORVIK Engine Error # 15002 Error uncompressing data");
  // zlib levels end at 9, so 10 is an error and is not lowered to 9.
  EXPECT_EQ(code([&] { e.Compress(text.data(), 10, 10); }),
            "NORVIK Engine Error # 15001 Error compressing data");

  // An int is not a std::exception, so this shows that whatever a handler throws is turned into
  // the engine's error.
  e.SetCompressCallback([](const void*, int32_t, uint8_t) -> std::vector<uint8_t> { throw 7; });
  EXPECT_EQ(code([&] { e.Compress(text.data(), 10, 6); }),
            "NORVIK Engine Error # 15001 Error compressing data");
  // A decompression handler's result is held to the same limit.
  e.SetDecompressCallback([](const void*, int32_t) { return std::vector<uint8_t>(100); });
  // The limit is inclusive: 100 bytes pass with a limit of 100 and fail with 99.
  EXPECT_EQ(e.Decompress("x", 1, 100).size(), 100u);
  EXPECT_EQ(code([&] { e.Decompress("x", 1, 99); }),
            "NORVIK Engine Error # 15002 Error uncompressing data");
}

TEST(DataEngine, CustomFunctionDefinitions) {
  TDataEngine e;
  uint16_t offeredMax = 0;
  e.SetGetCustomFunctionsCallback([&](std::vector<TFunctionDefinition>& defs, uint16_t max) {
    offeredMax = max;
    // The list holds one plain definition, one with too many parameters, a repeat of the first
    // name in other letters, and one with a name that is too long.
    defs.push_back({.FunctionName = "MyFunc", .ResultType = 6, .ParamCount = 1});
    defs.push_back({.FunctionName = "Other", .ResultType = 1, .ParamCount = 200});
    defs.push_back({.FunctionName = "MYFUNC", .ResultType = 7});
    defs.push_back({.FunctionName = std::string(300, 'n')});
  });
  e.Initialize("norvik.lck");
  EXPECT_EQ(offeredMax, 1023);
  EXPECT_EQ(e.GetFunctionCount(), 4);
  // Positions count from 1, so with four definitions 0 and 5 are both outside and give null.
  EXPECT_EQ(e.GetFunctionDefinitionByPos(0), nullptr);
  EXPECT_EQ(e.GetFunctionDefinitionByPos(5), nullptr);
  EXPECT_EQ(e.GetFunctionDefinitionByPos(2)->FunctionName, "Other");
  // The first definition of a name wins; names compare ignoring case.
  const TFunctionDefinition* found = e.GetFunctionDefinitionByName("MYFUNC");
  // An ASSERT, because the pointer is read below.
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found, e.GetFunctionDefinitionByPos(1));
  EXPECT_EQ(found->ResultType, 6);
  EXPECT_EQ(e.GetFunctionDefinitionByName("myfunc"), found);
  EXPECT_EQ(e.GetFunctionDefinitionByName("nosuch"), nullptr);
  // Definitions are held to the limits that expression code relies on.
  EXPECT_EQ(e.GetFunctionDefinitionByPos(2)->ParamCount, MAX_NUM_FUNCPARAMS);
  // The name of 300 characters is cut and its definition stays in the list.
  EXPECT_EQ(e.GetFunctionDefinitionByPos(4)->FunctionName.size(), 128u);

  uint8_t type = 6, subType = 0;
  // Without a handler there is no result, which is not the same as an empty one.
  EXPECT_EQ(e.CustomFunction("MYFUNC", 0, nullptr, nullptr, type, subType), std::nullopt);

  // The handler returns the second of these bytes, so 42 in the result shows that the parameter
  // buffer reached it.
  const uint8_t values[] = {1, 42};
  e.SetCustomFunctionCallback([](std::string_view name, uint16_t count, const TFieldDefinition*,
                                 const uint8_t* params, uint8_t& resultType,
                                 uint8_t& resultSub) -> std::optional<std::vector<uint8_t>> {
    if (name != "MYFUNC" || count != 1) return std::nullopt;
    resultType = 5;
    resultSub = 0;
    return std::vector<uint8_t>{params[1], 0};
  });
  const auto result = e.CustomFunction("MYFUNC", 1, nullptr, values, type, subType);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, (std::vector<uint8_t>{42, 0}));
  // The handler's type replaces the 6 that was passed in, so callers must read the type again
  // after the call.
  EXPECT_EQ(type, 5);
}

TEST(DataEngine, TooManyDefinitionsAreCut) {
  TDataEngine e;
  e.SetGetCustomFunctionsCallback(
      [&](std::vector<TFunctionDefinition>& defs, uint16_t) { defs.resize(1100); });
  // The definitions are loaded directly, without Initialize. Of the 1100 entries the first 1023
  // are kept, the same number the callback is offered as its maximum.
  e.GetFunctions();
  EXPECT_EQ(e.GetFunctionCount(), 1023);
}

TEST(DataEngine, ErrorsVersionsAndRequestNames) {
  // This is the process-wide engine, so error contexts set here outlive the test unless they are
  // replaced.
  TDataEngine& e = DataEngine();
  try {
    e.RaiseError(NORVIK_TABLEEXISTS, {.TableName = "Q"});
    // Reached only if RaiseError returns, which it must not do.
    FAIL();
  } catch (const ENORVIKEngineError& err) {
    EXPECT_STREQ(err.what(), "NORVIK Engine Error # 13060 The table 'Q' already exists");
    EXPECT_EQ(TDataEngine::ConvertExceptionToCode(err), NORVIK_TABLEEXISTS);
  }
  // The context given to RaiseError stays after the exception, so the message can still be built
  // with the table name until it is cleared.
  EXPECT_EQ(e.GetErrorString(NORVIK_TABLEEXISTS), "The table 'Q' already exists");
  e.ClearErrorContexts();
  EXPECT_EQ(e.GetErrorString(NORVIK_TABLEEXISTS), "The table '' already exists");
  // Sets the context without raising anything, and the next message takes its name from it.
  e.AssignErrorContexts(NORVIK_READERR, 0, 0, {.TableName = "t.dat"});
  EXPECT_EQ(e.GetErrorString(NORVIK_READERR),
            "Error reading from the table or backup file 't.dat'");

  EXPECT_EQ(TDataEngine::TranslateErrorConstant(NORVIK_KEYVIOL), "NORVIK_KEYVIOL");
  EXPECT_EQ(TDataEngine::TranslateRequestConstant(REQUEST_LOGIN), "REQUEST_LOGIN");

  const char* kVersions[] = {"1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "4.00"};
  for (uint8_t v = 0; v < 7; ++v) {
    EXPECT_TRUE(TDataEngine::ValidVersion(v));
    EXPECT_EQ(TDataEngine::VersionToStr(v), kVersions[v]);
  }
  // Version numbers are 0 to 6. Others are not valid and give an empty text, up to 255, the
  // largest the type can hold.
  EXPECT_FALSE(TDataEngine::ValidVersion(7));
  EXPECT_EQ(TDataEngine::VersionToStr(7), "");
  EXPECT_EQ(TDataEngine::VersionToStr(255), "");
}

TEST(SharedEngine, OneEngineObjectPerProcess) {
  EXPECT_EQ(&DataEngine(), &SharedEngine().Handle());
  EXPECT_EQ(&DataEngine(), &DataEngine());
  // The signature is still the default because the test that changes it works on an engine of its
  // own.
  EXPECT_EQ(DataEngine().FSignature, "DLDOOU_BRK");
}

}  // namespace
}  // namespace norvik
