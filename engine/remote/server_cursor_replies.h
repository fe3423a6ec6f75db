// The blocks that the server's cursor requests read and write about a cursor: the client's
// position that starts a positioned request, the cursor's state after a move, and the table's
// information that goes with the first client cursor of a table.
//
//   Cursor state (every request that may move the cursor or change its set):
//     logical record number (4), physical record number (4), record count (4), records in
//     use (4), last autoincrement value (4), last update (8, date-time), records of the whole
//     table (4), the bookmark (bookmark size), BOF (1), EOF (1)
//
//   Table information:
//     read-only (1: the table's own flag, or true when the user may not insert, update or
//     delete in the database), marked read-only (1), data header (512), [clients from 4.16
//     on: the table's password, always sent empty], one field definition (768) per field of
//     the header, index header (512), the index definitions (768) of slots 0 to the index
//     count, the full-text index's (slot 31), BLOB header (512)
//
//   Position: the client's bookmark (exactly the bookmark size), BOF (1), EOF (1)
#pragma once

#include <cstdint>

#include "engine/cursor/data_cursor.h"
#include "engine/remote/frame_body.h"

namespace norvik {

void PackCursorState(TFrameWriter& out, TDataCursor& cursor);
// The table's password never leaves the server: clients that expect one get it empty.
void PackTableInfo(TFrameWriter& out, TDataCursor& cursor, int64_t clientVersion);
// Reads the client's position and puts the cursor back on it unless it is known to stand
// there.
void ReadPosition(TFrameReader& in, TDataCursor& cursor);
// A bookmark of the cursor's size, exactly.
TKeyBuffer ReadBookmark(TFrameReader& in, const TDataCursor& cursor);

}  // namespace norvik
