// THeldPage, THeldRecord, THeldBlock: an index page, record or BLOB block of a table's block
// cache held for the caller, put back (TDataTable::PutPage, PutRecord, PutBlock) when the
// holder lets go of it or goes out of scope, on every exit. A held buffer is never evicted or
// refreshed; an index walk holds at most the page it is on and the one it moves to, a deletion
// the pages of its path down.
#pragma once

#include <utility>

#include "engine/storage/data_table.h"

namespace norvik {

template <typename TBlockBuffer>
class THeldBuffer {
 public:
  THeldBuffer() = default;
  // Takes over one hold of buffer (null holds nothing).
  THeldBuffer(TDataTable* table, TBlockBuffer* buffer) : FTable(table), FBuffer(buffer) {}
  ~THeldBuffer() { Release(); }
  THeldBuffer(THeldBuffer&& other) noexcept
      : FTable(other.FTable), FBuffer(std::exchange(other.FBuffer, nullptr)) {}
  THeldBuffer& operator=(THeldBuffer&& other) noexcept {
    if (this != &other) {
      Release();
      FTable = other.FTable;
      FBuffer = std::exchange(other.FBuffer, nullptr);
    }
    return *this;
  }
  THeldBuffer(const THeldBuffer&) = delete;
  THeldBuffer& operator=(const THeldBuffer&) = delete;

  TBlockBuffer* Get() const { return FBuffer; }
  TBlockBuffer* operator->() const { return FBuffer; }
  TBlockBuffer& operator*() const { return *FBuffer; }
  explicit operator bool() const { return FBuffer != nullptr; }

  // Lets go of the buffer without putting it back: the hold passes to the caller.
  TBlockBuffer* Detach() { return std::exchange(FBuffer, nullptr); }

  // Puts the buffer back now.
  void Release() {
    if (FBuffer) Put(*FTable, std::exchange(FBuffer, nullptr));
  }

 private:
  static void Put(TDataTable& table, TPage* page) { table.PutPage(page); }
  static void Put(TDataTable& table, TRecord* record) { table.PutRecord(record); }
  static void Put(TDataTable& table, TBlock* block) { table.PutBlock(block); }

  TDataTable* FTable = nullptr;
  TBlockBuffer* FBuffer = nullptr;
};

using THeldPage = THeldBuffer<TPage>;
using THeldRecord = THeldBuffer<TRecord>;
using THeldBlock = THeldBuffer<TBlock>;

}  // namespace norvik
