// TEST ONLY. Writing records for the cursor tests before the cursor can insert and delete
// records itself: a record goes into a slot of the data file (the head of the free chain or a
// new one) with a new record ID, and its key into every index through the B-tree's
// AddIndexKey; a deletion removes the keys and puts the slot on the free chain. Both hold the
// table's write lock (unless the cursor is exclusive), flush like a real write, and refresh the
// cursor's range and set. Tests move to the cursor's own record writing once it exists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"

namespace norvik::testing {

// Inserts a record buffer (the cursor's record size, fields put with PutField) and returns its
// physical record number.
int32_t InsertTestRecord(TDataCursor& cursor, const uint8_t* recordBuffer);

// Deletes the record with this physical number.
void DeleteTestRecord(TDataCursor& cursor, int32_t recordNumber);

// A record buffer of the cursor's size, all fields null.
std::vector<uint8_t> EmptyRecord(const TDataCursor& cursor);

// Puts a zero-terminated text or a 32-bit integer into field FieldNum of a record buffer.
void PutText(TDataCursor& cursor, std::vector<uint8_t>& record, uint16_t fieldNum,
             const std::string& text);
void PutInteger(TDataCursor& cursor, std::vector<uint8_t>& record, uint16_t fieldNum,
                int32_t value);
// The text or integer in field FieldNum of a record buffer ("<null>" and 0 for null).
std::string GetText(TDataCursor& cursor, const uint8_t* record, uint16_t fieldNum);
int32_t GetInteger(TDataCursor& cursor, const uint8_t* record, uint16_t fieldNum);

}  // namespace norvik::testing
