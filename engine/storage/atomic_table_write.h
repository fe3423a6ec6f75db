// TAtomicTableWrite: makes a table's whole-table write (emptying, an index added or deleted, a
// header repair) all or nothing across a killed process: what the write puts in the files
// between the scope's start and Commit is journaled as one flush, and a scope left without
// Commit takes it back. Nested scopes and tables that do not journal do nothing of their own.
#pragma once

#include "engine/storage/data_table.h"

namespace norvik {

class TAtomicTableWrite {
 public:
  explicit TAtomicTableWrite(TDataTable& table) : FTable(table), FOwner(table.BeginAtomicWrite()) {}
  ~TAtomicTableWrite() {
    if (FOwner) FTable.AbortAtomicWrite();
  }
  TAtomicTableWrite(const TAtomicTableWrite&) = delete;
  TAtomicTableWrite& operator=(const TAtomicTableWrite&) = delete;

  // Writes what is cached and ends the journaled write at the data header: the commit point.
  void Commit() {
    if (!FOwner) return;
    FTable.CommitAtomicWrite();
    FOwner = false;
  }

 private:
  TDataTable& FTable;
  bool FOwner;
};

}  // namespace norvik
