// Building a new index bottom-up from the keys of all its records: the keys are gathered in
// one walk of the records in physical order, and the B-tree builds its levels from them
// (TIndexBTree::BulkLoad).

#include <array>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/index_slot_scope.h"
#include "engine/storage/index_key.h"
#include "engine/storage/record_layout.h"

namespace norvik {

namespace {

// The most memory the gathered keys of one build may take; a larger index is built key by key.
constexpr size_t MAX_BULK_KEY_BYTES = size_t{256} << 20;

}  // namespace

bool TDataCursor::BulkFillNewIndex(int32_t newSlot, int32_t recordsUsed) {
  const uint16_t keySize = GetIndexDefinition(newSlot).KeySize;
  if (static_cast<size_t>(recordsUsed) * keySize > MAX_BULK_KEY_BYTES) return false;
  TBulkIndexKeys keys;
  keys.Keys.reserve(static_cast<size_t>(recordsUsed) * keySize);
  keys.Records.reserve(static_cast<size_t>(recordsUsed));
  const int32_t progressStep = GetProgressPercent();
  int32_t lastReported = 0;
  TKeyBuffer key{};
  // The key description of the new index, taken once: the records are read in physical order.
  TIndexDefinition definition;
  std::array<const TFieldDefinition*, MAX_NUM_FLDSINKEY> keyFields{};
  {
    TIndexSlotScope slot(*this, static_cast<uint8_t>(newSlot));
    definition = GetIndexDefinition(newSlot);
    keyFields = FKeyFieldDefinitions;
  }
  InternalSetIndexPos(PHYSICAL_INDEX_POS);
  // The data cache reads ahead along the records; those that the read window holds are read
  // straight out of it into one buffer of the walk, where caching each would cost a buffer
  // and an eviction per record.
  TDataBitmap every;
  every.SetBitCount(recordsUsed);
  every.SetBits();
  TWalkReadAhead readAhead(*this, every, true);
  const std::unique_ptr<TRecord> windowRecord = CreateRecord();
  TDataFile& dataFile = FDataTable->GetDataFile();
  for (int32_t recordNumber = 1; recordNumber <= recordsUsed; ++recordNumber) {
    readAhead.At(recordNumber);
    THeldRecord held;
    const TRecord* record = windowRecord.get();
    if (!dataFile.ReadFromWindowInto(recordNumber, *windowRecord)) {
      while (!GetRecord(recordNumber, true, READ_FORWARD, held, true)) {
      }
      record = held.Get();
    }
    if (record->GetStatus() != RECORD_DELETED) {
      try {
        if (!TryBuildIndexKey(definition, keyFields.data(), record->GetBuffer(), FLocaleID,
                              key.data())) {
          return false;
        }
      } catch (const std::exception&) {
        return false;
      }
      keys.Keys.insert(keys.Keys.end(), key.data(), key.data() + keySize);
      keys.Records.push_back(recordNumber);
    }
    const auto percent = static_cast<int32_t>(std::lround(100.0 * recordNumber / recordsUsed));
    if (percent - lastReported >= progressStep) {
      DoProgress(static_cast<uint16_t>(percent));
      lastReported = percent;
    }
  }
  TIndexSlotScope slot(*this, static_cast<uint8_t>(newSlot));
  if (!BulkLoadIndex(keys)) return false;
  if (lastReported != 100) DoProgress(100);
  return true;
}

}  // namespace norvik
