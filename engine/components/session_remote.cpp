// TNORVIKSession: the remote session's start (channel, login, settings, pings), its logout and
// its events.

#include "engine/components/engine_instance_component.h"
#include "engine/components/session_component.h"
#include "engine/library/engine_errors.h"
#include "engine/remote/remote_peers.h"

namespace norvik {
namespace {

// Refused logins before the session gives up.
constexpr int kLoginAttempts = 3;

// Overwrites the characters before clearing, because clear() alone changes the length and leaves
// the old text in the buffer.
void Forget(std::string& secret) {
  std::fill(secret.begin(), secret.end(), '\0');
  secret.clear();
}

}  // namespace

// FRemoteUser is kept as the login left it, so the handle decides whether it still counts: without
// a remote handle the answer is empty. The name is the one the server accepted, which may have
// come from OnRemoteLogin and not from FRemote.
std::string TNORVIKSession::GetCurrentRemoteUser() const {
  return FHandle && FHandle->GetIsRemote() ? FRemoteUser : std::string();
}

// Answers just for a session that runs inside the engine, where the handle's remote settings
// describe the connected user.
std::string TNORVIKSession::GetCurrentServerUser() const {
  return FHandle && FHandle->GetInsideEngine() ? FHandle->GetRemoteSettings().UserName
                                               : std::string();
}

std::string TNORVIKSession::GetCurrentServerUserAddress() const {
  return FHandle && FHandle->GetInsideEngine() ? FHandle->GetRemoteSettings().Address
                                               : std::string();
}

// Zero without a TCP channel, which includes a session whose channel came from the instance's
// factory.
int32_t TNORVIKSession::GetCurrentRemoteID() const {
  return FTcpChannel ? FTcpChannel->GetRemoteID() : 0;
}

// The lambdas hold a plain pointer to this session, so it must outlive the channel that gets them.
// Each event is looked up when its lambda runs, so it can be assigned or removed while connected;
// without one, the reference arguments keep the values the channel passed in.
TRemoteChannelHandlers TNORVIKSession::RemoteHandlers() {
  TRemoteChannelHandlers handlers;
  handlers.AskForPassword = [this] { return GetPassword(); };
  handlers.ProcedureProgress = [this](const std::string& status, uint16_t percent, bool& abort) {
    if (OnRemoteProcedureProgress) OnRemoteProcedureProgress(*this, status, percent, abort);
  };
  // Without a handler a time-out gives up the operation.
  handlers.TimeOut = [this](bool& continueWaiting) {
    if (OnRemoteTimeout) OnRemoteTimeout(*this, continueWaiting);
  };
  handlers.Reconnect = [this](bool& continueReconnect, bool& stopAsking) {
    if (OnRemoteReconnect) OnRemoteReconnect(*this, continueReconnect, stopAsking);
  };
  handlers.SendProgress = [this](int64_t bytes, uint8_t percent) {
    if (OnRemoteSendProgress) OnRemoteSendProgress(*this, bytes, percent);
  };
  handlers.ReceiveProgress = [this](int64_t bytes, uint8_t percent) {
    if (OnRemoteReceiveProgress) OnRemoteReceiveProgress(*this, bytes, percent);
  };
  handlers.Trace = [this](const TDataTraceRecord& record) {
    if (OnRemoteTrace) OnRemoteTrace(*this, record);
  };
  handlers.Error = [this](const std::exception& failure) {
    if (OnRemoteError) OnRemoteError(*this, failure);
  };
  return handlers;
}

TRemoteSessionSettings TNORVIKSession::ChannelSettings() const {
  // The login takes the password itself; nothing below keeps it.
  TRemoteSessionSettings settings = FRemote;
  Forget(settings.Password);
  return settings;
}

// Needs FHandle. The settings and the remote flag go in first, then the channel and the peers, and
// the session parameters go last because they travel over the connection made here.
void TNORVIKSession::StartRemote() {
  FHandle->SetRemoteSettings(ChannelSettings());
  FHandle->SetIsRemote(true);
  if (!FHandle->HasRequestChannel()) {
    const TRemoteChannelFactory& factory = FInstance->GetRemoteChannelFactory();
    if (factory) {
      FHandle->SetRequestChannel(factory(*FHandle));
    } else {
      auto channel = std::make_unique<TTcpRequestChannel>(ChannelSettings(), RemoteHandlers());
      // The handle takes ownership in the next step; FTcpChannel is a plain pointer kept for the
      // calls that the general channel does not offer.
      FTcpChannel = channel.get();
      FHandle->SetRequestChannel(std::move(channel));
    }
  }
  if (!FHandle->HasRemotePeers()) {
    FHandle->SetRemotePeers(FInstance->GetRemotePeers() ? FInstance->GetRemotePeers()
                                                        : NewRemotePeers());
  }
  if (FTcpChannel) {
    FTcpChannel->Connect();
    RemoteLogin();
    // Pings are set up after the login, so a refused login never gets this far.
    FTcpChannel->SetPing(FRemote.Ping, FRemote.PingInterval);
  } else {
    // An installed channel connects (and logs in) its own way.
    FHandle->Channel().CheckForConnection(false);
  }
  FHandle->SetSessionParams();
}

// Works on copies of the stored name and password. Complete stored values are tried first without
// asking; OnRemoteLogin is called when either is empty, and again after each refusal. On success
// FRemoteUser is set; every failure disconnects and raises.
void TNORVIKSession::RemoteLogin() {
  std::string userName = FRemote.UserName;
  std::string password = FRemote.Password;
  const TErrorArgs names{.RemoteName = FRemote.Host.empty() ? FRemote.Address : FRemote.Host};
  for (int attempt = 1;; ++attempt) {
    if (userName.empty() || password.empty()) {
      // Without an event there is nobody to ask, so this starts as false and the login ends as
      // refused.
      bool continueLogin = OnRemoteLogin != nullptr;
      if (OnRemoteLogin) OnRemoteLogin(*this, userName, password, continueLogin);
      if (!continueLogin) {
        Forget(password);
        FTcpChannel->Disconnect();
        TErrorArgs refused = names;
        refused.UserName = userName;
        RaiseError(NORVIK_REMOTEINVLOGIN, refused);
      }
    }
    TErrorCode result = 0;
    try {
      result = FTcpChannel->Login(userName, password);
    } catch (...) {
      Forget(password);
      FTcpChannel->Disconnect();
      throw;
    }
    if (result == 0) break;
    Forget(password);
    // Just an invalid login is worth another try; other codes raise at once. The third refusal
    // raises too: attempt is then 3, equal to kLoginAttempts.
    if (result != NORVIK_REMOTEINVLOGIN || attempt >= kLoginAttempts) {
      FTcpChannel->Disconnect();
      TErrorArgs refused = names;
      refused.UserName = userName;
      RaiseError(result, refused);
    }
    // Refused: the next attempt asks for both again.
    userName.clear();
  }
  Forget(password);
  FRemoteUser = userName;
}

// Does nothing unless logged in. Standard exceptions stop here and go to OnRemoteError, so that
// closing the session can go on when the server cannot be reached.
void TNORVIKSession::RemoteLogout() {
  if (!FTcpChannel || !FTcpChannel->GetLoggedIn()) return;
  try {
    try {
      FTcpChannel->Logout();
    } catch (const ENORVIKEngineError&) {
      // Once more on a new connection to the same server session.
      if (FTcpChannel->GetLoggedIn()) FTcpChannel->Logout();
    }
  } catch (const std::exception& failure) {
    // Disconnects before the event runs, so the handler sees a session whose channel is already
    // given up.
    FTcpChannel->Disconnect();
    if (OnRemoteError) OnRemoteError(*this, failure);
  }
}

}  // namespace norvik
