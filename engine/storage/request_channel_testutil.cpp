/*
 * Plays the server's part in tests. Packed values collect in FBuilding, Send records them in
 * Requests, and Receive takes the front of Replies into FReply, which the unpack calls read by
 * position. A test has to queue one reply for each Receive. Values are held separately without
 * their lengths, so EndPack has nothing to do.
 */
#include "engine/storage/request_channel_testutil.h"

#include <cstring>
#include <stdexcept>

#include "engine/library/engine_errors.h"

namespace norvik::testing {

TValue Int32Value(int32_t value) {
  TValue bytes;
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(uint32_t(value) >> (8 * i)));
  return bytes;
}

TValue Int16Value(uint16_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
}

TValue ByteValue(uint8_t value) {
  return {value};
}

TValue TextValue(const std::string& text) {
  return TValue(text.begin(), text.end());
}

void TScriptedChannel::StartRemoteRequest() {
  ++LockDepth;
}

void TScriptedChannel::EndRemoteRequest() {
  --LockDepth;
}

void TScriptedChannel::Pack(const void* buffer, int32_t size) {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  FBuilding.Values.emplace_back(bytes, bytes + size);
}

void TScriptedChannel::PackString(std::string_view text) {
  FBuilding.Values.emplace_back(text.begin(), text.end());
}

void TScriptedChannel::Send() {
  // Records a copy; FBuilding keeps its values until the next BeginPack.
  Requests.push_back(FBuilding);
}

void TScriptedChannel::Receive(uint8_t& callbackKind) {
  // An exchange the test did not script stops here instead of reading the previous reply again.
  if (Replies.empty()) throw std::runtime_error("no scripted reply left");
  FReply = Replies.front();
  Replies.pop_front();
  // Restarts at the first value; whatever was unread in the previous reply is dropped.
  FUnpackPosition = 0;
  callbackKind = FReply.CallbackKind;
}

void TScriptedChannel::SendReceive(const TReceiveStep& receive) {
  Send();
  // A receive step has to call Receive itself, once for each callback and once for the final
  // reply; without a step exactly one message is taken.
  if (receive) {
    receive();
  } else {
    uint8_t kind = 0;
    Receive(kind);
  }
}

void TScriptedChannel::CheckForException() {
  if (FReply.ResultCode != 0) RaiseError(FReply.ResultCode);
}

int32_t TScriptedChannel::Unpack(void* buffer, int32_t capacity) {
  if (FUnpackPosition >= FReply.Values.size()) RaiseError(NORVIK_UNCOMPRESS);
  // The position advances before the size check, so a value refused as too long is still consumed.
  const TValue& value = FReply.Values[FUnpackPosition++];
  if (value.size() > static_cast<size_t>(capacity)) RaiseError(NORVIK_UNCOMPRESS);
  if (!value.empty()) std::memcpy(buffer, value.data(), value.size());
  return static_cast<int32_t>(value.size());
}

std::vector<uint8_t> TScriptedChannel::CopyUnreadReply() const {
  std::vector<uint8_t> unread;
  for (size_t i = FUnpackPosition; i < FReply.Values.size(); ++i) {
    const TValue& value = FReply.Values[i];
    // Puts back the 32-bit length that values have on the wire: 0A 0B becomes 02 00 00 00 0A 0B.
    // FUnpackPosition stays put, so the values can still be unpacked afterwards.
    const TValue length = Int32Value(static_cast<int32_t>(value.size()));
    unread.insert(unread.end(), length.begin(), length.end());
    unread.insert(unread.end(), value.begin(), value.end());
  }
  return unread;
}

void TScriptedChannel::UnpackString(std::string& text) {
  if (FUnpackPosition >= FReply.Values.size()) RaiseError(NORVIK_UNCOMPRESS);
  const TValue& value = FReply.Values[FUnpackPosition++];
  text.assign(value.begin(), value.end());
}

}  // namespace norvik::testing
