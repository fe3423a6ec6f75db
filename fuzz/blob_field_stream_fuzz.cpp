// fuzz-libs: norvik_components
// fuzz-runs: 500
// fuzz-max-len: 4096
// Loads arbitrary bytes into a BLOB or memo field of a table component through
// TBlobField::LoadFromStream, posts the record and reads the value back: it comes back byte for
// byte through SaveToStream. The first byte chooses the field and the stream: an honest one
// (also one left at its end, which the load reads from its start), one that claims more bytes
// than it holds (up to terabytes more) and one that claims a negative size; those two raise
// EStreamError and leave the field as it was. The table, in the in-memory database, is made
// once and left empty after every input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/components/field_type_maps.h"
#include "engine/components/table_component.h"
#include "platform/data/blob_field.h"
#include "platform/data/stream.h"

using namespace norvik;

namespace {

void Check(bool Holds) {
  if (!Holds) std::abort();
}

// A memory stream that reports a size of its own.
class TClaimingStream final : public TStream {
 public:
  TClaimingStream(std::vector<uint8_t> Bytes, int64_t Claimed)
      : FInner(std::move(Bytes)), FClaimed(Claimed) {}
  int64_t Read(void* Buffer, int64_t Count) override { return FInner.Read(Buffer, Count); }
  int64_t Write(const void* Buffer, int64_t Count) override { return FInner.Write(Buffer, Count); }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override { return FInner.Seek(Offset, Origin); }
  int64_t GetSize() override { return FClaimed; }
  void SetSize(int64_t NewSize) override { FInner.SetSize(NewSize); }

 private:
  TMemoryStream FInner;
  int64_t FClaimed;
};

TNORVIKTable& Table() {
  static std::unique_ptr<TNORVIKTable> table = [] {
    auto made = std::make_unique<TNORVIKTable>();
    made->SetDatabaseName("Memory");
    made->SetTableName("BlobFieldStream");
    for (const auto& [name, type] :
         {std::pair{"K", ftInteger}, std::pair{"B", ftBlob}, std::pair{"M", ftMemo}}) {
      TDecodedField field;
      field.Name = name;
      field.DataType = type;
      made->FieldDefs().Add(field);
    }
    made->CreateTable();
    made->Open();
    return made;
  }();
  return *table;
}

std::vector<uint8_t> Saved(TBlobField& Field) {
  TMemoryStream out;
  Field.SaveToStream(out);
  return out.Bytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t choice = data[0];
  const std::vector<uint8_t> bytes(data + 2, data + size);
  TNORVIKTable& table = Table();
  auto& field = static_cast<TBlobField&>(*table.FieldByName(choice & 1 ? "M" : "B"));
  table.Append();
  table.FieldByName("K")->SetAsInteger(choice);
  const int kind = (choice >> 1) & 3;
  if (kind >= 2) {
    // More than the stream holds, or a negative size.
    const int64_t claimed =
        kind == 2 ? static_cast<int64_t>(bytes.size()) + 1 + (static_cast<int64_t>(data[1]) << 32)
                  : -1 - static_cast<int64_t>(data[1]);
    TClaimingStream stream(bytes, claimed);
    bool refused = false;
    try {
      field.LoadFromStream(stream);
    } catch (const EStreamError&) {
      refused = true;
    }
    Check(refused && field.IsNull());
    table.Cancel();
    return 0;
  }
  TMemoryStream stream(bytes);
  if (kind == 1) stream.Seek(0, TSeekOrigin::soEnd);
  field.LoadFromStream(stream);
  Check(Saved(field) == bytes);
  table.Post();
  Check(Saved(field) == bytes);
  Check(field.IsNull() == bytes.empty());
  table.Delete();
  Check(table.IsEmpty());
  return 0;
}
