// Limits and fixed numbers of the table file formats (data, index and BLOB files), shared by
// the file classes, structure checks and cursors.
#pragma once

#include <cstdint>

#include "engine/library/field_definition.h"

namespace norvik {

// Version byte of every table file this engine writes (shown as "4.00").
inline constexpr uint8_t TABLE_FILE_VERSION = 6;
// Size of the header at the start of each table file.
inline constexpr int TABLE_HEADER_SIZE = 512;

// Records.
inline constexpr int MAX_NUM_BLOBS = 128;      // BLOB fields of one table
inline constexpr int MAX_RECORD_SIZE = 65534;  // bytes of one record
inline constexpr int CRYPTO_BLOCK_SIZE = 8;    // record lengths are multiples of it
inline constexpr int RECORD_HEADER_SIZE = 25;  // status, next free number, ID, hash

// Index pages and keys.
inline constexpr int32_t MIN_PAGE_SIZE = 1024;
inline constexpr int32_t MAX_PAGE_SIZE = 16384;
inline constexpr int32_t DEFAULT_PAGE_SIZE = 4096;
inline constexpr int PAGE_HEADER_SIZE = 13;
inline constexpr int MAX_KEYLEN = 4106;        // key bytes before the record-ID suffix
inline constexpr int KEY_SUFFIX_SIZE = 4;      // record ID behind the keys of non-unique indexes
inline constexpr int MAX_USER_INDEXES = 30;    // secondary indexes, slots 1 to 30
inline constexpr int MAX_NUM_FLDSINKEY = 128;  // fields of one key
inline constexpr int INDEX_SLOT_COUNT = 32;    // definition slots of the index file
inline constexpr int TEXT_INDEX_POS = 31;      // slot of the full-text index
inline constexpr uint16_t TEXT_KEY_SIZE = 68;
inline constexpr uint8_t NULL_INDEX_POS = 128;      // no index
inline constexpr uint8_t PHYSICAL_INDEX_POS = 255;  // physical record order
inline constexpr int MAX_COMPRESSION_COUNT = 254;   // duplicate or trailing bytes of one key

// BLOB blocks.
inline constexpr int32_t MIN_BLOCK_SIZE = 64;
inline constexpr int32_t MAX_BLOCK_SIZE = 65536;
inline constexpr int32_t DEFAULT_BLOCK_SIZE = 512;
inline constexpr int BLOCK_HEADER_SIZE = 18;

}  // namespace norvik
