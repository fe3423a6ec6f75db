/*
 * Builds one request as a sequence of packed values and exchanges it for a reply, holding the
 * channel's request lock for the object's whole lifetime. The constructor opens the body, the Pack
 * methods append to it, and Exchange closes and sends it. The order of the Pack calls is the wire
 * layout, since the values carry no names.
 */
#include "engine/storage/remote_request.h"

#include <cstring>

#include "engine/library/engine_errors.h"
#include "engine/library/field_definition.h"
#include "engine/library/native_types.h"

namespace norvik {
namespace {

template <typename T>
void PackLittleEndian(TSessionRequestChannel& channel, T value) {
  uint8_t bytes[sizeof(T)];
  for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  channel.Pack(bytes, sizeof(T));
}

}  // namespace

TRemoteRequest::TRemoteRequest(TSessionRequestChannel& channel, TRequestCode code)
    : FChannel(channel) {
  FChannel.StartRemoteRequest();
  try {
    FChannel.CheckForConnection(true);
    FChannel.SetRequestCode(code);
    FChannel.BeginPack();
  } catch (...) {
    // The destructor does not run when a constructor throws, so a failed connection has to leave
    // the lock here.
    FChannel.EndRemoteRequest();
    throw;
  }
}

TRemoteRequest::~TRemoteRequest() {
  FChannel.EndRemoteRequest();
}

void TRemoteRequest::PackBool(bool value) {
  PackUInt8(value ? 1 : 0);
}

void TRemoteRequest::PackUInt8(uint8_t value) {
  FChannel.Pack(&value, 1);
}

void TRemoteRequest::PackUInt16(uint16_t value) {
  PackLittleEndian(FChannel, value);
}

void TRemoteRequest::PackInt32(int32_t value) {
  // The unsigned cast keeps the bit pattern for the shifts: -2 travels as FE FF FF FF.
  PackLittleEndian(FChannel, static_cast<uint32_t>(value));
}

void TRemoteRequest::PackString(std::string_view text) {
  FChannel.PackString(text);
}

void TRemoteRequest::PackStrings(const std::vector<std::string>& texts) {
  PackInt32(static_cast<int32_t>(texts.size()));
  for (const std::string& text : texts) PackString(text);
}

void TRemoteRequest::PackParameters(const TNativeParamBuffer* params) {
  // The slot of a BLOB on the wire: its length and 4 bytes of the address it once had.
  constexpr uint16_t kWireBlobSlotSize = 8;
  const uint16_t count = params ? params->GetParamCount() : 0;
  PackUInt16(count);
  uint8_t definition[FIELD_DEFINITION_SIZE];
  for (uint16_t i = 0; i < count; ++i) {
    TFieldDefinition wire = params->GetParamDefinition(i);
    // Only this copy changes, so that the size announced in the definition matches the 8-byte slot
    // sent below.
    if (wire.DataType == TYPE_BLOB) wire.DataSize = kWireBlobSlotSize;
    EncodeFieldDefinition(wire, definition);
    FChannel.Pack(definition, FIELD_DEFINITION_SIZE);
  }
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t notNull = params->GetParamHasValue(i) ? 1 : 0;
    if (params->GetParamDefinition(i).DataType != TYPE_BLOB) {
      const std::string_view value = params->GetParamValue(i);
      // Flag and data form one value: a 4-byte parameter travels as 5 bytes.
      std::vector<uint8_t> slot(1 + value.size());
      slot[0] = notNull;
      std::memcpy(slot.data() + 1, value.data(), value.size());
      FChannel.Pack(slot.data(), static_cast<int32_t>(slot.size()));
      continue;
    }
    const std::string_view data = params->GetBlobData(i);
    // The initializer zeroes the remaining bytes, so the four after the length stay zero.
    uint8_t slot[1 + kWireBlobSlotSize] = {notNull};
    StoreNative(slot + 1, static_cast<int32_t>(data.size()));
    FChannel.Pack(slot, sizeof(slot));
    // Sent for an empty BLOB too, so a BLOB always takes two values.
    FChannel.Pack(data.data(), static_cast<int32_t>(data.size()));
  }
}

void TRemoteRequest::Exchange(const TReceiveStep& receive) {
  FChannel.EndPack();
  FChannel.SendReceive(receive);
  // Comes before any result is unpacked, so an error reply is raised rather than read as results.
  FChannel.CheckForException();
}

}  // namespace norvik
