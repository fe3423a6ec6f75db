// TRemoteSession: the remote peer of a remote session, which sends the session's own requests.
//
//   request 40  session settings forced flush (1), strict change detection (1), lock retries (1),
//                                lock wait (2), lock protocol (1), progress step (2) -> nothing
//   request 60  open database    name, [4.17+: keep shared tables open (1)]
//                                -> database ID (4), read-only (1)
//   request 70  close database   database ID (4)             -> nothing
//   request 80  add password     password                    -> nothing
//   request 90  delete password  password                    -> nothing
//   request 100 delete all passwords                         -> nothing
#pragma once

#include "engine/storage/remote_peers.h"

namespace norvik {

class TRemoteSession final : public TRemoteSessionPeer {
 public:
  explicit TRemoteSession(TDataSession& session) : FSession(session) {}

  std::optional<TOpenedDirectory> OpenDataDirectory(
      const std::string& name, bool keepSharedTablesOpen,
      const std::function<bool()>& alreadyOpen) override;
  void CloseDataDirectory(int32_t remoteID) noexcept override;
  void SetSessionParams() override;
  void AddPassword(const std::string& value) override;
  void DeletePassword(const std::string& value) override;
  void DeleteAllPasswords() override;

 private:
  TDataSession& FSession;
};

}  // namespace norvik
