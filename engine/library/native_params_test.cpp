/*
 * Checks the slot layout byte by byte, the getters, and the count and size limits of the parameter
 * buffer. RaisedCode turns a raised engine error into a code that can be compared, so a test can
 * go on to look at the state a refused call leaves behind.
 */
#include "engine/library/native_params.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/library/engine_errors.h"
#include "engine/library/native_types.h"

namespace norvik {
namespace {

// Gives 0 when the call raises nothing; an exception of another type passes through to the test
// framework.
TErrorCode RaisedCode(const std::function<void()>& call) {
  try {
    call();
  } catch (const ENORVIKEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

TEST(NativeParamBuffer, SlotsFollowOneAnotherWithTheirNotNullByte) {
  TNativeParamBuffer params;
  params.AddParam("Amount", TYPE_INT32, 0, std::string("\x2A\x00\x00\x00", 4), false);
  params.AddParam("Name", TYPE_ZSTRING, 0, std::string("ab\0", 3), false);
  // The value is 34 bytes of 0x7F although the parameter is null, so the zeros checked below show
  // that only its size is used.
  params.AddParam("Missing", TYPE_BCD, 0, std::string(34, '\x7F'), true);
  params.AddBlobParam("Notes", SUBTYPE_MEMO, "memo text", false);

  // Slot by slot: 1 + 4, 1 + 3, 1 + 34 (a null slot holds zeros), 1 + the BLOB reference.
  const std::vector<uint8_t>& buffer = params.GetRecordBuffer();
  ASSERT_EQ(buffer.size(), 5u + 4u + 35u + 1u + PARAM_BLOB_SLOT_SIZE);
  const uint8_t first[] = {1, 0x2A, 0, 0, 0, 1, 'a', 'b', 0, 0};
  EXPECT_EQ(std::memcmp(buffer.data(), first, sizeof(first)), 0);
  // Byte 9 is the null slot's not-null byte, covered by the comparison above; 10 to 43 are its
  // value part.
  for (size_t i = 10; i < 44; ++i) EXPECT_EQ(buffer[i], 0) << i;
  EXPECT_EQ(buffer[44], 1);
  EXPECT_EQ(LoadNative<int32_t>(&buffer[45]), 9);

  const uint16_t offsets[] = {0, 5, 9, 44};
  const uint16_t sizes[] = {4, 3, 34, PARAM_BLOB_SLOT_SIZE};
  ASSERT_EQ(params.GetParamCount(), 4);
  for (uint16_t i = 0; i < 4; ++i) {
    const TFieldDefinition& definition = params.GetParamDefinition(i);
    EXPECT_EQ(definition.FieldNum, i + 1);
    EXPECT_EQ(definition.Offset, offsets[i]);
    EXPECT_EQ(definition.DataSize, sizes[i]);
  }
  EXPECT_EQ(params.GetParamDefinition(1).FieldName, "Name");
  EXPECT_EQ(params.GetParamDefinition(2).DataDecimals, 4);  // BCD
  EXPECT_EQ(params.GetParamDefinition(3).SubType, SUBTYPE_MEMO);
  EXPECT_FALSE(params.GetParamHasValue(2));
  EXPECT_EQ(params.GetBlobData(3), "memo text");
  // Parameter 0 is not a BLOB, so its integer must not be read as a length and an address.
  EXPECT_EQ(params.GetBlobData(0), "");

  // The BLOB's data survives a move of the buffer.
  TNativeParamBuffer moved = std::move(params);
  EXPECT_EQ(moved.GetBlobData(3), "memo text");
}

TEST(NativeParamBuffer, CountsAndSizesThatLeaveSixteenBitsAreRefused) {
  TNativeParamBuffer params;
  // These 1024 slots of 3 bytes take 3072 bytes, far below the size limit, so the next refusal
  // comes from the count alone.
  for (int i = 0; i < MAX_STATEMENT_PARAMS; ++i)
    params.AddParam("p", TYPE_BOOL, 0, std::string("\1\0", 2), false);
  EXPECT_EQ(RaisedCode([&] { params.AddParam("p", TYPE_BOOL, 0, std::string("\1\0", 2), false); }),
            NORVIK_SQLEXEC);
  EXPECT_EQ(params.GetParamCount(), MAX_STATEMENT_PARAMS);

  // The last byte of a slot may end at 65535 bytes, never beyond.
  TNativeParamBuffer large;
  large.AddParam("a", TYPE_BYTES, 0, std::string(65000, 'x'), false);
  // The first slot ends at 65001, and 1 + 534 more bytes would make 65536.
  EXPECT_EQ(RaisedCode([&] { large.AddParam("b", TYPE_BYTES, 0, std::string(534, 'y'), false); }),
            NORVIK_SQLEXEC);
  large.AddParam("b", TYPE_BYTES, 0, std::string(533, 'y'), false);
  EXPECT_EQ(large.GetRecordBuffer().size(), 65535u);
  EXPECT_EQ(large.GetParamDefinition(1).Offset, 65001);
  // Even an empty null parameter needs its not-null byte, and the buffer is full.
  EXPECT_EQ(RaisedCode([&] { large.AddParam("c", TYPE_BOOL, 0, "", true); }), NORVIK_SQLEXEC);
  EXPECT_EQ(large.GetParamCount(), 2);
}

}  // namespace
}  // namespace norvik
