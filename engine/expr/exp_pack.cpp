#include "engine/expr/exp_pack.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/expr/exp_shape.h"
#include "engine/library/engine_errors.h"
#include "engine/library/native_types.h"
#include "engine/library/stored_bytes.h"

namespace norvik {
namespace {

// ---- Writing --------------------------------------------------------------------------------

class TPackWriter {
 public:
  explicit TPackWriter(std::vector<uint8_t>& out) : FOut(out) {}

  int32_t Position() const { return static_cast<int32_t>(FOut.size()); }

  void PatchInt32(int32_t at, int32_t value) { PutInt32(FOut.data() + at, value); }

  // One item: its count, then Held bytes of Data and zeros up to Count.
  void Bytes(const uint8_t* data, int32_t held, int32_t count) {
    Int32(count);
    if (held > 0) FOut.insert(FOut.end(), data, data + held);
    if (count > held) FOut.insert(FOut.end(), static_cast<size_t>(count - held), 0);
  }
  void Text(const std::string& text) {
    const auto size = static_cast<int32_t>(text.size());
    Bytes(reinterpret_cast<const uint8_t*>(text.data()), size, size);
  }
  void Byte(uint8_t value) { Bytes(&value, 1, 1); }
  void Word(uint16_t value) {
    uint8_t bytes[2];
    PutUInt16(bytes, value);
    Bytes(bytes, 2, 2);
  }
  void Long(int32_t value) {
    Int32(4);
    Int32(value);
  }
  // A 4-byte item whose value is filled in later; returns where the value goes.
  int32_t LongPlaceholder() {
    Int32(4);
    const int32_t at = Position();
    Int32(0);
    return at;
  }

 private:
  void Int32(int32_t value) {
    uint8_t bytes[4];
    PutInt32(bytes, value);
    FOut.insert(FOut.end(), bytes, bytes + 4);
  }

  std::vector<uint8_t>& FOut;
};

// Where the right offset and the arguments offset of a written record go.
struct TPendingOffsets {
  int32_t Right = 0;
  int32_t Arguments = 0;
};

int32_t PresentArgumentCount(const TExpToken& node) {
  return static_cast<int32_t>(std::count_if(node.FArgumentExpTokens.begin(),
                                            node.FArgumentExpTokens.end(),
                                            [](const TExpToken* a) { return a != nullptr; }));
}

int32_t RecordSize(const TExpToken& node) {
  return PACKED_TOKEN_FIXED_SIZE + static_cast<int32_t>(node.FTokenLiteral.size()) +
         static_cast<int32_t>(node.FFieldName.size()) + std::max(node.GetDataSize(), 0);
}

TPendingOffsets WriteRecord(TPackWriter& w, const TExpToken& node, bool olderNumbering) {
  const int32_t start = w.Position();
  const int32_t dataSize = std::max(node.GetDataSize(), 0);
  w.Text(node.FTokenLiteral);
  w.Byte(olderNumbering ? TranslateTokenType(node.FTokenType)
                        : static_cast<uint8_t>(node.FTokenType));
  w.Byte(node.FTokenOperator);
  w.Byte(node.FOptimizeLevel);
  w.Text(node.FFieldName);
  w.Word(node.FFieldNumber);
  w.Long(dataSize);
  // The value buffer holds at least the data size; should it not, the rest travels as zeros.
  w.Bytes(node.GetValue(), std::min(dataSize, node.GetValueBufferSize()), dataSize);
  w.Byte(node.FIsNull ? 1 : 0);
  w.Long(node.FPartialLength);
  w.Byte(node.FCaseInsensitive ? 1 : 0);
  w.Byte(node.FDescending ? 1 : 0);
  w.Byte(node.FDataType);
  w.Byte(node.FSubType);
  w.Byte(node.FDataDecimals);
  w.Long(node.FLeftExpToken ? start + RecordSize(node) : 0);
  TPendingOffsets pending;
  pending.Right = w.LongPlaceholder();
  w.Long(PresentArgumentCount(node));
  pending.Arguments = w.LongPlaceholder();
  return pending;
}

// ---- Reading --------------------------------------------------------------------------------

[[noreturn]] void MalformedBlock() {
  RaiseError(NORVIK_UNCOMPRESS);
}

class TPackReader {
 public:
  TPackReader(const uint8_t* data, int32_t size) : FData(data), FSize(size) {}

  int32_t Position() const { return FPos; }
  int32_t Remaining() const { return FSize - FPos; }

  // The count of the next item, which must lie within the block.
  int32_t Count() {
    if (Remaining() < 4) MalformedBlock();
    const int32_t count = GetInt32(FData + FPos);
    FPos += 4;
    if (count < 0 || count > Remaining()) MalformedBlock();
    return count;
  }
  // An item of exactly Width bytes, as an unsigned little-endian number.
  uint32_t Fixed(int32_t width) {
    if (Count() != width) MalformedBlock();
    uint32_t value = 0;
    for (int32_t i = 0; i < width; ++i) value |= static_cast<uint32_t>(FData[FPos + i]) << (8 * i);
    FPos += width;
    return value;
  }
  uint8_t Byte(uint32_t maximum) {
    const uint32_t value = Fixed(1);
    if (value > maximum) MalformedBlock();
    return static_cast<uint8_t>(value);
  }
  bool Flag() { return Byte(1) != 0; }
  int32_t Long() { return static_cast<int32_t>(Fixed(4)); }
  std::string Text() {
    const int32_t count = Count();
    std::string text(reinterpret_cast<const char*>(FData + FPos), static_cast<size_t>(count));
    FPos += count;
    return text;
  }
  // Count bytes into Dest (the item's count must be Count).
  void Value(uint8_t* dest, int32_t count) {
    if (Count() != count) MalformedBlock();
    if (count > 0) std::memcpy(dest, FData + FPos, static_cast<size_t>(count));
    FPos += count;
  }

 private:
  const uint8_t* FData;
  int32_t FSize;
  int32_t FPos = 0;
};

// Values of the native type enumeration (0 unknown .. 23 table).
constexpr uint32_t kMaxDataType = 23;

// A string or memo value must end within its data size, so that every reader of the text
// stays inside the value.
bool HoldsTerminatedText(const TExpToken& node) {
  const bool text = node.FDataType == TYPE_ZSTRING ||
                    (node.FDataType == TYPE_BLOB && node.FSubType == SUBTYPE_MEMO);
  if (!text || node.GetDataSize() == 0) return true;
  return std::memchr(node.GetValue(), 0, static_cast<size_t>(node.GetDataSize())) != nullptr;
}

// What a record says about the subtrees that follow it.
struct TFollowing {
  bool Left = false;
  bool Right = false;
  int32_t ArgumentCount = 0;
};

TExpToken* ReadRecord(TPackReader& r, bool olderNumbering, TFollowing& following) {
  TExpTree node(new TExpToken);
  node->FTokenLiteral = r.Text();
  uint8_t type = r.Byte(0xFF);
  if (olderNumbering) {
    if (!IsOldTokenType(type)) MalformedBlock();
    type = UntranslateTokenType(type);
  } else if (type > MAX_EXP_TOKEN_TYPE) {
    MalformedBlock();
  }
  node->FTokenType = static_cast<TExpTokenType>(type);
  node->FTokenOperator = static_cast<TExpOperator>(r.Byte(MAX_EXP_OPERATOR));
  node->FOptimizeLevel = static_cast<TOptimizeLevel>(r.Byte(olFull));
  node->FFieldName = r.Text();
  node->FFieldNumber = static_cast<uint16_t>(r.Fixed(2));
  const int32_t dataSize = r.Long();
  // The value cannot be longer than what is left of the block.
  if (dataSize < 0 || dataSize > r.Remaining()) MalformedBlock();
  node->SetDataSize(dataSize);
  r.Value(node->GetValue(), dataSize);
  node->FIsNull = r.Flag();
  node->FPartialLength = r.Long();
  if (node->FPartialLength < 0) MalformedBlock();
  node->FCaseInsensitive = r.Flag();
  node->FDescending = r.Flag();
  node->FDataType = r.Byte(kMaxDataType);
  node->FSubType = r.Byte(0xFF);
  node->FDataDecimals = r.Byte(0xFF);
  if (!HoldsTerminatedText(*node)) MalformedBlock();
  following.Left = r.Long() != 0;
  following.Right = r.Long() != 0;
  const int32_t argumentCount = r.Long();
  const bool argumentsFollow = r.Long() != 0;
  // Every argument is a subtree of at least one record, and a count without subtrees would
  // leave empty argument slots.
  if (argumentCount < 0 || argumentCount > r.Remaining() / PACKED_TOKEN_FIXED_SIZE ||
      (argumentCount > 0 && !argumentsFollow))
    MalformedBlock();
  following.ArgumentCount = argumentsFollow ? argumentCount : 0;
  node->FArgumentExpTokens.resize(static_cast<size_t>(following.ArgumentCount), nullptr);
  return node.release();
}

}  // namespace

int32_t PackExpressionTokens(const TExpToken* ExpressionTokens, std::vector<uint8_t>& DestBuffer,
                             bool OlderNumbering) {
  if (!ExpressionTokens) return 0;
  std::vector<uint8_t> out;
  TPackWriter w(out);
  // Pre-order with an explicit stack. A task either writes a node or stores the current
  // position into an offset item written earlier (right subtree, first argument).
  struct TTask {
    const TExpToken* Node;
    int32_t PatchAt;
  };
  std::vector<TTask> tasks{{ExpressionTokens, 0}};
  while (!tasks.empty()) {
    const TTask task = tasks.back();
    tasks.pop_back();
    if (!task.Node) {
      w.PatchInt32(task.PatchAt, w.Position());
      continue;
    }
    const TExpToken& node = *task.Node;
    const TPendingOffsets pending = WriteRecord(w, node, OlderNumbering);
    // Pushed in reverse: left subtree, right offset, right subtree, arguments offset, arguments.
    bool firstArgument = true;
    for (auto it = node.FArgumentExpTokens.rbegin(); it != node.FArgumentExpTokens.rend(); ++it)
      if (*it) tasks.push_back({*it, 0}), firstArgument = false;
    if (!firstArgument) tasks.push_back({nullptr, pending.Arguments});
    if (node.FRightExpToken) {
      tasks.push_back({node.FRightExpToken, 0});
      tasks.push_back({nullptr, pending.Right});
    }
    if (node.FLeftExpToken) tasks.push_back({node.FLeftExpToken, 0});
  }
  DestBuffer = std::move(out);
  return static_cast<int32_t>(DestBuffer.size());
}

int32_t UnpackExpressionTokens(const uint8_t* SourceBuffer, int32_t SourceSize,
                               TExpTree& ExpressionTokens, bool OlderNumbering) {
  if (!SourceBuffer) return 0;
  if (SourceSize < 0) MalformedBlock();
  TPackReader r(SourceBuffer, SourceSize);
  // Pre-order with an explicit stack of nodes whose subtrees are still being read.
  struct TFrame {
    TExpToken* Node;
    TFollowing Following;
    int32_t Stage;  // 0: left next, 1: right next, 2: arguments
    int32_t NextArgument;
  };
  TFollowing following;
  TExpTree root(ReadRecord(r, OlderNumbering, following));
  std::vector<TFrame> stack{{root.get(), following, 0, 0}};
  while (!stack.empty()) {
    TFrame& frame = stack.back();
    TExpToken** slot = nullptr;
    if (frame.Stage == 0) {
      frame.Stage = 1;
      if (frame.Following.Left) slot = &frame.Node->FLeftExpToken;
    } else if (frame.Stage == 1) {
      frame.Stage = 2;
      if (frame.Following.Right) slot = &frame.Node->FRightExpToken;
    } else if (frame.NextArgument < frame.Following.ArgumentCount) {
      slot = &frame.Node->FArgumentExpTokens[static_cast<size_t>(frame.NextArgument++)];
    } else {
      stack.pop_back();
      continue;
    }
    if (!slot) continue;
    if (static_cast<int32_t>(stack.size()) >= MAX_EXPRESSION_DEPTH) MalformedBlock();
    *slot = ReadRecord(r, OlderNumbering, following);
    stack.push_back({*slot, following, 0, 0});
  }
  if (CheckExpressionShape(root.get())) MalformedBlock();
  ExpressionTokens = std::move(root);
  return r.Position();
}

}  // namespace norvik
