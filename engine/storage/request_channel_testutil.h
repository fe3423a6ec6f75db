// A request channel for tests of the remote forms of session and directory operations: it
// records every request (code and values) and answers each with the next scripted reply, which
// may be preceded by server callbacks.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "engine/storage/request_channel.h"

namespace norvik::testing {

using TValue = std::vector<uint8_t>;

TValue Int32Value(int32_t value);
TValue Int16Value(uint16_t value);
TValue ByteValue(uint8_t value);
TValue TextValue(const std::string& text);

struct TRecordedRequest {
  TRequestCode Code = 0;
  std::vector<TValue> Values;
};

// One message from the server: a reply with its result code, or a callback of a kind.
struct TScriptedReply {
  TErrorCode ResultCode = 0;
  uint8_t CallbackKind = 0;
  std::vector<TValue> Values;
};

class TScriptedChannel : public TSessionRequestChannel {
 public:
  void StartRemoteRequest() override;
  void EndRemoteRequest() override;
  void CheckForConnection(bool) override {}
  void SetRequestCode(TRequestCode code) override { FBuilding.Code = code; }
  void BeginPack() override { FBuilding.Values.clear(); }
  void Pack(const void* buffer, int32_t size) override;
  void PackString(std::string_view text) override;
  void EndPack() override {}
  void Send() override;
  void Receive(uint8_t& callbackKind) override;
  void SendReceive(const TReceiveStep& receive) override;
  TErrorCode GetResultCode() const override { return FReply.ResultCode; }
  void CheckForException() override;
  int32_t Unpack(void* buffer, int32_t capacity) override;
  void UnpackString(std::string& text) override;
  std::vector<uint8_t> CopyUnreadReply() const override;
  bool GetConnected() const override { return Connected; }
  bool GetLoggedIn() const override { return Connected; }
  void Disconnect() override { Connected = false; }
  TEngineVersion GetRemoteEngineVersion() const override { return EngineVersion; }
  int32_t GetRemoteEngineBuildNumber() const override { return 0; }

  // Messages the server sends, in order.
  std::deque<TScriptedReply> Replies;
  // What was sent.
  std::vector<TRecordedRequest> Requests;
  bool Connected = true;
  TEngineVersion EngineVersion = 43100;
  // Request-lock depth (0 after every request).
  int LockDepth = 0;

 private:
  TRecordedRequest FBuilding;
  TScriptedReply FReply;
  size_t FUnpackPosition = 0;
};

}  // namespace norvik::testing
