// The version and signature test that every table file (data, index, BLOB) passes at open.
#pragma once

#include <cstdint>

#include "engine/library/engine_errors.h"
#include "engine/storage/md5.h"

namespace norvik {

// Accepts version 6 with the engine's signature digest or the digest of the engine's original
// signature "DLDOOU_BRK". Any other version the engine knows (0 to 5) raises
// NORVIK_OLDVERSION; an unknown version or a foreign signature raises NORVIK_BADSIGNATURE.
void CheckTableFileVersion(uint8_t version, const TMD5Digest& signature, const TErrorArgs& names);
// The same test of a header's stored bytes (table_file_header.h), before anything else in them
// is decoded: the version decides the layout.
void CheckTableFileVersion(const uint8_t* header, const TErrorArgs& names);

}  // namespace norvik
