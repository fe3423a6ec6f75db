// The value size the engine gives a value of a native type when nothing else fixes it: the
// result of a custom function, a value converted to a declared result type.
#pragma once

#include <cstdint>

namespace norvik {

// String 513 (WIDECHAR 256, GUID 39); BLOB, BYTES and VARBYTES 513; DATE, INTEGER and TIME 4;
// BOOLEAN, SMALLINT and WORD 2; FLOAT, TIMESTAMP and LARGEINT 8; BCD 34; any other type 0.
int32_t GetDefaultDataSize(uint8_t DataType, uint8_t SubType);

}  // namespace norvik
