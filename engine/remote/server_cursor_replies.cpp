/*
 * Packs a cursor's state and its table's description into a reply, and reads a client's position
 * back from a request. The blocks carry no field names or tags, so the order and sizes of the Pack
 * calls are the format itself and must match what clients read. Bookmarks go both ways at the size
 * the cursor gives.
 */
#include "engine/remote/server_cursor_replies.h"

#include <array>

#include "engine/library/field_definition.h"
#include "engine/library/rights_mask.h"
#include "engine/storage/blob_format.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_header.h"
#include "engine/storage/data_table.h"
#include "engine/storage/database_rights.h"
#include "engine/storage/index_definition.h"
#include "engine/storage/index_header.h"

namespace norvik {
namespace {

// Clients from this version on read a password with the table's information.
constexpr int64_t kTablePasswordVersion = 41600;

}  // namespace

void PackCursorState(TFrameWriter& out, TDataCursor& cursor) {
  out.PackInt32(cursor.GetRecordNumber());
  out.PackInt32(cursor.GetPhysicalRecordNumber());
  out.PackInt32(cursor.GetRecordCount());
  out.PackInt32(cursor.GetPhysicalRecordsUsed());
  out.PackInt32(cursor.GetLastAutoIncID());
  out.PackDouble(cursor.GetLastUpdated());
  out.PackInt32(cursor.GetTotalRecordCount());
  TKeyBuffer bookmark{};
  cursor.GetBookmark(bookmark.data());
  out.Pack(bookmark.data(), cursor.GetBookmarkSize());
  out.PackBool(cursor.IsBOF());
  out.PackBool(cursor.IsEOF());
}

void PackTableInfo(TFrameWriter& out, TDataCursor& cursor, int64_t clientVersion) {
  TDataTable& table = *cursor.DataTable();
  const uint32_t rights = static_cast<uint32_t>(cursor.GetDataDirectory().GetServerRights());
  const bool mayWrite = IsRightSet(rights, INSERT_RIGHT) || IsRightSet(rights, UPDATE_RIGHT) ||
                        IsRightSet(rights, DELETE_RIGHT);
  // One of the three rights is enough to pass on the table's own flag; a user with none of them
  // gets true even for a writable table.
  out.PackBool(mayWrite ? table.FReadOnly : true);
  out.PackBool(table.GetMarkedReadOnly());

  // One scratch buffer of the largest block size serves all blocks. It is zeroed before each
  // reuse, so bytes that an encoder leaves alone do not carry over from the block before.
  std::array<uint8_t, FIELD_DEFINITION_SIZE> bytes{};
  TDataHeader dataHeader;
  std::string password;
  cursor.GetDataHeader(dataHeader, password);
  std::fill(password.begin(), password.end(), '\0');
  EncodeDataHeader(dataHeader, bytes.data());
  out.Pack(bytes.data(), TABLE_HEADER_SIZE);
  // Version 41599 gets no string here and 41600 does; an older client would take its bytes for the
  // start of the first field definition.
  if (clientVersion >= kTablePasswordVersion) out.PackString("");
  // Field positions count from 1, so the last one equals FieldCount.
  for (int32_t position = 1; position <= dataHeader.FieldCount; ++position) {
    bytes.fill(0);
    EncodeFieldDefinition(*cursor.GetPhysicalFieldDefinitionByPos(position), bytes.data());
    out.Pack(bytes.data(), FIELD_DEFINITION_SIZE);
  }

  TIndexHeader indexHeader;
  cursor.GetIndexHeader(indexHeader);
  bytes.fill(0);
  EncodeIndexHeader(indexHeader, bytes.data());
  out.Pack(bytes.data(), TABLE_HEADER_SIZE);
  const auto packIndex = [&](int32_t slot) {
    bytes.fill(0);
    EncodeIndexDefinition(cursor.GetIndexDefinition(slot), bytes.data());
    out.Pack(bytes.data(), INDEX_DEFINITION_SIZE);
  };
  // The bound is inclusive because slot 0 comes on top of the count: an IndexCount of 2 sends
  // slots 0, 1 and 2, then the full-text slot, four definitions or 3072 bytes.
  for (int32_t slot = 0; slot <= indexHeader.IndexCount; ++slot) packIndex(slot);
  packIndex(TEXT_INDEX_POS);

  TBlobHeader blobHeader;
  cursor.GetBlobHeader(blobHeader);
  bytes.fill(0);
  EncodeBlobHeader(blobHeader, bytes.data());
  out.Pack(bytes.data(), TABLE_HEADER_SIZE);
}

TKeyBuffer ReadBookmark(TFrameReader& in, const TDataCursor& cursor) {
  // Bytes past the cursor's bookmark size stay zero.
  TKeyBuffer bookmark{};
  in.UnpackExactly(bookmark.data(), cursor.GetBookmarkSize());
  return bookmark;
}

void ReadPosition(TFrameReader& in, TDataCursor& cursor) {
  const TKeyBuffer bookmark = ReadBookmark(in, cursor);
  const bool bof = in.UnpackBool();
  const bool eof = in.UnpackBool();
  // Called after the whole position is read, so a request that fails to unpack leaves the cursor
  // where it was.
  cursor.VerifyBookmarkPosition(bookmark.data(), bof, eof);
}

}  // namespace norvik
