// The checks of a table's records against its data header and of its free lists, run by the
// header repair after the three file headers are checked (TDataTable::RepairHeaders). A writer
// stopped in the middle of a flush can leave records on disk that the header does not account
// for: a record ID or an autoincrement value above the header's last one (a later insert would
// hand it out again and break the primary or a unique index), a live-record count that is
// wrong, a free-record chain that names a live record, loops or leaves the file, and free lists
// of the index and BLOB files that name a page an index or a block a record still uses. Each is one
// finding, logged in the verify form or the repair form like the header findings
// (table_file_checks.h).
//
// Findings and their repairs:
//
//   finding                                        repair
//   ---------------------------------------------  -----------------------------------------
//   LastRecordID below the highest record ID on    LastRecordID := the highest ID on disk
//   disk (deleted records included), or at the
//   wrapping value 2147483647
//   LastAutoIncID below the highest autoincrement  LastAutoIncID := the highest value
//   value of a live record, or at 2147483647
//   RecordCount not the number of live records     RecordCount := that number
//   a free-record chain link outside the records,  the chain is built again from every
//   to a live record, or to a record met before    deleted record (a repair always does so)
//   a record ID of 0 or one met before             reported only: giving a new ID needs the
//                                                  indexes mended too
//   a free-page list link outside the pages, to a  the list is cut before the bad link
//   page that holds keys, or to a page met before  (the pages after it stay unused)
//   a free-block list link outside the blocks, to  the list is cut before the bad link
//   a block of a record's chain (deleted records'  (the blocks after it stay unused)
//   included), or to a block met before
//
// Nothing is read that the header repair left unfit to read: the record pass needs a record
// layout that fits, the page pass an index layout that fits, and both keep to the records and
// pages that the file holds. A verify changes nothing.
#pragma once

#include <cstdint>

namespace norvik {

class TCacheCursor;
class TDataTable;

// The data header's head of the free-record chain as it was before the header repair (which
// empties the chain for this pass to build again).
struct TStoredFreeHeads {
  int32_t NextFreeRecord = 0;
};

struct TTableSpaceResult {
  bool DataValid = true;
  bool IndexValid = true;
  bool BlobValid = true;
};

// Runs the checks above (with VerifyOnly only reports) and logs through the cursor. A verify
// whose data header check failed (DataHeaderValid false) leaves the records alone.
TTableSpaceResult RepairTableSpace(TDataTable& table, TCacheCursor* cursor, bool verifyOnly,
                                   const TStoredFreeHeads& stored, bool dataHeaderValid);

}  // namespace norvik
