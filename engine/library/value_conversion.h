// Conversion of a value in place from any native type to any other (ConvertExpression): CAST,
// assignments, parameters, alter table, streams and import all convert through it.
//
// The value is read from the buffer in the source form and written back in the destination
// form; a text result is zero-terminated and cut to DestSize - 1 characters. The buffer must
// hold max(SourceSize, DestSize) bytes; nothing outside that is read or written.
//
// The rules, by source type:
//   same type        nothing changes (a string whose DestSize is smaller is cut to
//                    DestSize - 1 characters)
//   string           parsed by destination with the ANSI forms: DATE, TIME, TIMESTAMP,
//                    BOOLEAN (1 or 0), SMALLINT/INTEGER/WORD (32-bit decimal, narrowed
//                    without a range check), LARGEINT, FLOAT; BCD with the process-wide
//                    decimal separator; BYTES/VARBYTES take the text bytes (always true).
//                    A failed parse writes 0 (DATE and TIMESTAMP: date-time 0).
//   DATE             string (yyyy-mm-dd), TIMESTAMP (midnight), raw bytes
//   TIME             string (24-hour), TIMESTAMP (on today's date), raw bytes
//   TIMESTAMP        string (24-hour), DATE (its day), TIME (its time), raw bytes
//   BOOLEAN          "True"/"False", integers 1/0, FLOAT 1.0/0.0, BCD 1/0, raw bytes
//   integers         decimal text; BOOLEAN -1/0; other integers by sign or zero extension or
//                    by keeping the low bits; FLOAT; BCD (false outside the currency range);
//                    raw bytes
//   FLOAT            ANSI float text; BOOLEAN -1/0; integers truncated toward zero (false when
//                    that overflows 64 bits), then narrowed; BCD rounded half away from zero
//                    at the 4th decimal of its shortest text (false outside the currency
//                    range); raw bytes
//   BCD              fixed text with SourceDecimals decimals and the process-wide decimal
//                    separator; BOOLEAN -1/0; integers truncated toward zero; FLOAT; raw bytes
//   BYTES/VARBYTES   to BLOB: false; to anything else the bytes are kept and read in the
//                    destination form (a string is cut by a zero at DestSize - 1)
//   BLOB, no form    nothing changes, true
// Every other pair (DATE to INTEGER, TIME to DATE, anything to BLOB ...) zero-fills the
// destination and gives false, as does a value that does not decode (an invalid BCD record,
// a date outside years 1 to 9999). Raw-byte copies move min(SourceSize, DestSize) bytes and
// zero the rest of the destination. Never raises.
#pragma once

#include <cstdint>

#include "engine/library/native_types.h"

namespace norvik {

bool ConvertExpression(TNativeType sourceType, int32_t sourceSize, uint8_t sourceDecimals,
                       TNativeType destType, int32_t destSize, uint8_t destDecimals, void* buffer);

}  // namespace norvik
