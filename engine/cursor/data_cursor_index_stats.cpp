// Diagnostic views of an index tree: a text dump of its pages and the space its pages use and
// leave free. Both run under the table read lock and leave the active index as they found it.
// The tree's walk visits pages once each and never deeper than MAX_INDEX_LEVELS, so a damaged
// tree whose links loop ends the walk rather than running it forever.

#include <cstring>
#include <string>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/index_slot_scope.h"

namespace norvik {

namespace {

constexpr int DUMP_RULE_WIDTH = 30;

const char* PageHeading(uint8_t pageType) {
  switch (pageType) {
    case ROOT_NODE:
      return "\r\n\r\nRoot Page # ";
    case INTERNAL_NODE:
      return "\r\n\r\nInternal Page # ";
    case EXTERNAL_NODE:
      return "\r\n\r\nExternal Page # ";
    case BOTH_NODE:
      return "\r\n\r\nRoot/External Page # ";
    default:
      return nullptr;
  }
}

}  // namespace

std::string TDataCursor::DumpIndex(int32_t indexPosToDump) {
  TCursorReadScope operation(*this, false);
  ReadLockTable();
  TIndexSlotScope scope(*this, static_cast<uint8_t>(indexPosToDump));
  std::string text;
  const int32_t root = GetRootPageNumber();
  if (root == 0) return text;
  const std::string rule(DUMP_RULE_WIDTH, '=');
  try {
    ActiveTree().Walk(
        root,
        [&](const TPage& page, int) {
          const char* heading = PageHeading(page.GetPageType());
          if (heading) text += heading + std::to_string(page.GetNumber());
          text += "\r\n" + rule + "\r\nKey Count: " + std::to_string(page.GetNumberOfKeys()) +
                  "\r\nTotal Page Size: " + std::to_string(page.GetCompressedSize()) + "\r\n" +
                  rule + "\r\n";
          for (int32_t k = 1; k <= page.GetNumberOfKeys(); ++k) {
            const auto* key = reinterpret_cast<const char*>(page.GetKey(k));
            text.append(key, strnlen(key, FKeySize));
            text +=
                "\r\n\r\nRow/Page Pointer: " + std::to_string(page.GetRecordNumber(k)) + "\r\n\r\n";
          }
        },
        false);
  } catch (const std::exception&) {
    // A page that fails to read ends the dump; what was collected stays.
  }
  return text;
}

TDataCursor::TIndexSpaceStats TDataCursor::CollectIndexSpace(int32_t indexPosToCheck,
                                                             bool freeSpace) {
  TCursorReadScope operation(*this, false);
  ReadLockTable();
  TIndexSlotScope scope(*this, static_cast<uint8_t>(indexPosToCheck));
  TIndexSpaceStats stats;
  const int32_t root = GetRootPageNumber();
  if (root == 0) return stats;
  const int32_t bufferSize = GetIndexPageBufferSize();
  const bool compressed = FKeyCompressionType != icNone;
  ActiveTree().Walk(
      root,
      [&](const TPage& page, int) {
        const int64_t keys = page.GetNumberOfKeys();
        if (!page.IsLeaf()) {
          const int64_t used = keys * (FKeySize + 8);
          ++stats.InternalCount;
          stats.InternalSpace += freeSpace ? bufferSize - used : used;
          return;
        }
        ++stats.ExternalCount;
        if (freeSpace) {
          stats.ExternalSpace += compressed && keys > page.GetMaximumKeys()
                                     ? bufferSize - page.GetCompressedSize()
                                     : bufferSize - keys * (FKeySize + 4);
        } else {
          stats.ExternalSpace += compressed ? page.GetCompressedSize() : keys * (FKeySize + 4);
          stats.KeyCount += static_cast<int32_t>(keys);
        }
      },
      true);
  return stats;
}

TDataCursor::TIndexSpaceStats TDataCursor::GetIndexSpaceStats(int32_t indexPosToCheck) {
  return CollectIndexSpace(indexPosToCheck, false);
}

TDataCursor::TIndexSpaceStats TDataCursor::GetIndexFreeSpaceStats(int32_t indexPosToCheck) {
  return CollectIndexSpace(indexPosToCheck, true);
}

}  // namespace norvik
