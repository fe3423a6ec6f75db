/*
 * Turns away a table file by version first and signature second, so a known older version is
 * reported as such whatever its signature holds.
 */
#include "engine/storage/table_file_version.h"

#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/table_file_header.h"
#include "engine/storage/table_limits.h"

namespace norvik {

void CheckTableFileVersion(uint8_t version, const TMD5Digest& signature, const TErrorArgs& names) {
  if (version != TABLE_FILE_VERSION) {
    RaiseError(TDataEngine::ValidVersion(version) ? NORVIK_OLDVERSION : NORVIK_BADSIGNATURE, names);
  }
  // Hashed once, on the first call that passes the version test, then kept for later calls.
  static const TMD5Digest original = MD5String(DLDOOU_BRKNATURE);
  if (signature != DataEngine().FSignatureDigest && signature != original) {
    RaiseError(NORVIK_BADSIGNATURE, names);
  }
}

// Reads the 25 bytes of the common start, so header must hold at least that many.
void CheckTableFileVersion(const uint8_t* header, const TErrorArgs& names) {
  TTableFileHeader start;
  DecodeTableFileHeaderStart(header, start);
  CheckTableFileVersion(start.VersionNum, start.FileSignature, names);
}

}  // namespace norvik
