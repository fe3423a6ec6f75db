// A parameter list as the server reads it from a request (SQL statements, server procedures)
// and writes it into a reply (a server procedure's results). Items in order:
//
//   | Item                  | Meaning                                                        |
//   |-----------------------|----------------------------------------------------------------|
//   | 2                     | count N (at most 1024)                                         |
//   | N x 768               | the definitions, in parameter order (written with the offsets  |
//   |                       | of the slots as they travel; read without looking at them)     |
//   | per parameter:        |                                                                |
//   |   1 + value           | its slot: the not-null byte, then the value (a fixed-size type |
//   |                       | exactly its native size, a string with its closing zero)       |
//   |   (BLOB only) length  | a BLOB's slot is the not-null byte, its length (4) and 4 bytes |
//   |                       | that are never read; the BLOB's data is the item after it,     |
//   |                       | exactly that long                                              |
//
// No address and no offset from the wire is used: the reader builds a parameter buffer of its
// own making. Anything that does not fit (a count above 1024 or more than the request holds,
// a definition that does not decode, a slot of the wrong size or an unknown type, a string
// without its zero, a BLOB whose data is not its length) is 15002.
#pragma once

#include "engine/library/native_params.h"
#include "engine/remote/frame_body.h"

namespace norvik {

TNativeParamBuffer ReadParameterList(TFrameReader& in);
// Writes only the count 0 for a list without parameters.
void WriteParameterList(TFrameWriter& out, const TNativeParamBuffer& params);

}  // namespace norvik
