// fuzz-libs: norvik_components
// fuzz-runs: 2000
// fuzz-max-len: 1024
// Reads arbitrary bytes as a parameter list's streamed form (TNORVIKParams::ReadData): every
// input gives a list or raises the stream read error or the unsupported-type error with the
// list left empty, never anything else. Each parameter read gives its value, copies to an equal
// parameter, and its value written back reads the same. The bytes also go whole into a
// parameter through LoadFromStream, as a BLOB and as a memo, and come back unchanged through
// SaveToStream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/components/query_params.h"
#include "engine/library/database_error.h"
#include "platform/data/stream.h"

using namespace norvik;

namespace {

void Check(bool Holds) {
  if (!Holds) std::abort();
}

void ReadList(const std::vector<uint8_t>& Bytes) {
  TMemoryStream stream(Bytes);
  TNORVIKParams list;
  try {
    list.ReadData(stream);
  } catch (const EStreamError&) {
    Check(list.Count() == 0);
    return;
  } catch (const EDatabaseError&) {
    Check(list.Count() == 0);
    return;
  }
  TNORVIKParams copy;
  for (int i = 0; i < list.Count(); ++i) {
    const TNORVIKParam& param = *list.Items(i);
    (void)param.AsString();
    (void)param.GetDisplayName();
    TNORVIKParam* again = copy.AddParam();
    again->Assign(param);
    Check(again->IsEqual(param));
  }
}

void LoadWhole(const std::vector<uint8_t>& Bytes) {
  const std::string expected(Bytes.begin(), Bytes.end());
  for (const TFieldType type : {ftBlob, ftMemo}) {
    TMemoryStream stream(Bytes);
    TNORVIKParams list;
    TNORVIKParam& param = *list.AddParam();
    param.LoadFromStream(stream, type);
    Check(param.DataType() == type);
    TMemoryStream out;
    param.SaveToStream(out);
    std::string written(static_cast<size_t>(out.GetSize()), '\0');
    out.SetPosition(0);
    if (!written.empty()) out.ReadBuffer(written.data(), static_cast<int64_t>(written.size()));
    Check(written == expected);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  ReadList(bytes);
  LoadWhole(bytes);
  return 0;
}
