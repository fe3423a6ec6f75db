// TNORVIKSession: construction, names, settings, activation and passwords.

#include "engine/components/session_component.h"

#include "engine/components/database_component.h"
#include "engine/components/engine_component.h"
#include "engine/library/os_files.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"
#include "platform/data/data_errors.h"

namespace norvik {

namespace {

constexpr std::string_view kActiveSession = "Cannot perform this operation on an active session";
constexpr std::string_view kInactiveSession =
    "Cannot perform this operation on an inactive session";
constexpr std::string_view kActiveAutoSession =
    "Cannot perform this operation on the active auto-session";
constexpr std::string_view kSessionExists = "Session name '%s' already exists";
constexpr std::string_view kAutoSessionExists = "This auto-session already exists";
constexpr std::string_view kOnlyAutoSession =
    "The active auto-session can be the only active session";
constexpr std::string_view kSessionNameMissing = "Session name is missing";
constexpr std::string_view kRemoteWithServer =
    "Cannot activate a remote session with the server engine";

// Another session component of the same owner that satisfies Test.
template <typename TTest>
bool OwnerHasOtherSession(const TComponent* owner, const TNORVIKSession* self, const TTest& test) {
  // A session without an owner has no siblings, so the auto-session rules never refuse it.
  if (!owner) return false;
  for (int i = 0; i < owner->ComponentCount(); ++i) {
    const auto* session = dynamic_cast<const TNORVIKSession*>(owner->Components(i));
    if (session && session != self && test(*session)) return true;
  }
  return false;
}

bool PasswordRequest(TClientObject* clientData) {
  // Valid because StartSession and SetHandle register `this` of a TNORVIKSession as the client
  // data; another kind of object must not be registered with this callback.
  return static_cast<TNORVIKSession*>(clientData)->GetPassword();
}

}  // namespace

TNORVIKSession::TNORVIKSession(TComponent* owner)
    : TComponent(owner), FInstance(&CurrentEngineInstance()) {
  // Checked before AddSession: a constructor that throws gets no destructor call, so a session
  // registered earlier would stay in the instance as a dangling pointer.
  if (OwnerHasOtherSession(owner, this,
                           [](const TNORVIKSession& s) { return s.GetAutoSessionName(); })) {
    DatabaseError(kAutoSessionExists);
  }
  FInstance->AddSession(this);
  FPrivateDir = OSGetPrivateTempDirectory();
  FRemote.EncryptPassword = DataEngine().FDefaultEncryptionPassword;
}

TNORVIKSession::~TNORVIKSession() {
  Destroying();
  try {
    SetActive(false);
  } catch (...) {
    // A destructor can't pass it on; the engine session is gone whatever failed.
  }
  // Only an auto-session holds a number from the instance, so only then is one given back.
  if (FAutoSessionName) FInstance->PutSessionNumber(FSessionNumber);
  FInstance->RemoveSession(this);
  // Databases owned elsewhere forget this session; owned ones go with the component.
  const std::vector<TNORVIKDatabase*> databases = FDatabases;
  // The loop runs over the copy, so it stays valid whatever SessionGone does to FDatabases.
  FDatabases.clear();
  for (TNORVIKDatabase* database : databases) database->SessionGone();
}

std::string_view TNORVIKSession::EngineVersion() const {
  return NORVIK_ENGINE_VERSION;
}

void TNORVIKSession::CheckInactive() const {
  if (FHandle) DatabaseError(kActiveSession, this);
}

void TNORVIKSession::CheckActive() const {
  if (!FHandle) DatabaseError(kInactiveSession, this);
}

// --- Names ----------------------------------------------------------------------------------

void TNORVIKSession::SetSessionName(const std::string& value) {
  if (value == FSessionName) return;
  // The name of an auto-session is generated. The flag lets RenameAutoSession through and nobody
  // else.
  if (FAutoSessionName && !FUpdatingAutoSessionName) DatabaseError(kActiveAutoSession, this);
  CheckInactive();
  // An empty name skips the search for duplicates, so several sessions may be unnamed;
  // StartSession refuses to start one that still is.
  if (!value.empty()) {
    TNORVIKSession* other = FInstance->FindSession(value);
    if (other && other != this) DatabaseErrorFmt(kSessionExists, {value}, this);
  }
  FSessionName = value;
}

void TNORVIKSession::SetAutoSessionName(bool value) {
  if (value == FAutoSessionName) return;
  // Turning it off is allowed on an active session too. The number goes back to the instance,
  // while the generated name stays as an ordinary one that can now be changed.
  if (!value) {
    FInstance->PutSessionNumber(FSessionNumber);
    FSessionNumber = -1;
    FAutoSessionName = false;
    return;
  }
  CheckInactive();
  // Tested before a number is taken, so a refusal doesn't use one up.
  if (OwnerHasOtherSession(Owner(), this, [](const TNORVIKSession&) { return true; })) {
    DatabaseError(kOnlyAutoSession, this);
  }
  FSessionNumber = FInstance->GetSessionNumber();
  FAutoSessionName = true;
  RenameAutoSession();
}

void TNORVIKSession::SetName(const std::string& value) {
  TComponent::SetName(value);
  // The component's name is part of the generated session name, so the two must change together.
  if (FAutoSessionName) RenameAutoSession();
}

void TNORVIKSession::RenameAutoSession() {
  FUpdatingAutoSessionName = true;
  try {
    // Number 0 on a component named Session gives "Session_1". The flag is reset on both ways out;
    // left set, it would let outside callers rename an auto-session.
    SetSessionName(Name() + "_" + std::to_string(FSessionNumber + 1));
  } catch (...) {
    FUpdatingAutoSessionName = false;
    throw;
  }
  FUpdatingAutoSessionName = false;
  PropagateSessionName();
}

void TNORVIKSession::PropagateSessionName() {
  const TComponent* owner = Owner();
  if (!owner) return;
  for (int i = 0; i < owner->ComponentCount(); ++i) {
    auto* user = dynamic_cast<TSessionNameUser*>(owner->Components(i));
    // Siblings whose name differs only in case are left alone; the others are overwritten,
    // whatever session they named before.
    if (user && !AnsiSameText(user->GetSessionName(), FSessionName)) {
      user->SetSessionName(FSessionName);
    }
  }
}

void TNORVIKSession::Loaded() {
  TComponent::Loaded();
  // Names go out before activation, so the siblings already refer to this session when it starts.
  if (FAutoSessionName) PropagateSessionName();
  if (FStreamedActive) SetActive(true);
}

// --- Settings -------------------------------------------------------------------------------

void TNORVIKSession::SetForceBufferFlush(bool value) {
  // The field is kept as well as passed on, because StartSession configures each new engine
  // session from the fields. The setters below work the same way.
  FForceBufferFlush = value;
  ApplyLive([&](TDataSession& session) { session.SetForceBufferFlush(value); });
}

void TNORVIKSession::SetStrictChangeDetection(bool value) {
  FStrictChangeDetection = value;
  ApplyLive([&](TDataSession& session) { session.SetStrictChangeDetection(value); });
}

void TNORVIKSession::SetLockRetryCount(uint8_t value) {
  FLockRetryCount = value;
  ApplyLive([&](TDataSession& session) { session.SetLockRetries(value); });
}

void TNORVIKSession::SetLockWaitTime(uint16_t value) {
  FLockWaitTime = value;
  ApplyLive([&](TDataSession& session) { session.SetLockWait(value); });
}

void TNORVIKSession::SetLockProtocol(TLockProtocol value) {
  FLockProtocol = value;
  ApplyLive([&](TDataSession& session) { session.SetLockProtocol(value); });
}

void TNORVIKSession::SetPrivateDir(const std::string& value) {
  FPrivateDir = value;
  ApplyLive([&](TDataSession& session) { session.SetPrivateDirectory(value); });
}

void TNORVIKSession::SetProgressSteps(uint16_t value) {
  // A value above 100 is ignored without an error: 100 is taken, 101 leaves the previous setting.
  if (value > 100) return;
  FProgressSteps = value;
  ApplyLive([&](TDataSession& session) { session.SetProgress(value); });
}

void TNORVIKSession::SetSessionType(TSessionType value) {
  if (value == FSessionType) return;
  CheckInactive();
  FSessionType = value;
}

void TNORVIKSession::SetRemoteSettings(const TRemoteSessionSettings& value) {
  TRemoteSessionSettings settings = value;
  // Low values are raised, not refused: a TimeOut of 10 becomes 60 and a PingInterval of 5 becomes
  // 30.
  if (settings.TimeOut < 60) settings.TimeOut = 60;
  if (settings.PingInterval < 30) settings.PingInterval = 30;
  const TRemoteSessionSettings& current = FRemote;
  // These fields can't change under an open session. Timeout and ping aren't among them, so they
  // may be changed while it is active, as may a call that repeats the same connection values.
  const bool fixedChanged = settings.Host != current.Host || settings.Address != current.Address ||
                            settings.Port != current.Port || settings.Service != current.Service ||
                            settings.UserName != current.UserName ||
                            settings.Password != current.Password ||
                            settings.IsEncrypted != current.IsEncrypted ||
                            settings.EncryptPassword != current.EncryptPassword;
  if (fixedChanged) CheckInactive();
  FRemote = settings;
  ApplyLive([&](TDataSession& session) { session.SetRemoteSettings(ChannelSettings()); });
  if (FTcpChannel) {
    FTcpChannel->SetSettings(ChannelSettings());
    FTcpChannel->SetPing(settings.Ping, settings.PingInterval);
  }
}

// --- Activation -----------------------------------------------------------------------------

TDataSession* TNORVIKSession::Handle() {
  // Starts the session on demand. During loading SetActive only notes the wish, so the result can
  // still be null.
  if (!FHandle) SetActive(true);
  return FHandle;
}

void TNORVIKSession::SetActive(bool value) {
  // Properties may arrive in any order while loading, so activation waits for Loaded, when the
  // others are set.
  if (IsLoading()) {
    FStreamedActive = value;
    return;
  }
  if (value == GetActive()) return;
  if (value) {
    StartSession();
  } else {
    StopSession();
  }
}

void TNORVIKSession::StartSession() {
  if (FInstance->GetEngineType() == etServer && FSessionType == stRemote) {
    DatabaseError(kRemoteWithServer, this);
  }
  FInstance->SetActive(true);
  // Runs before the name is checked, so a handler can still supply one.
  if (OnStartup) OnStartup(*this);
  if (FSessionName.empty()) DatabaseError(kSessionNameMissing, this);
  // The default session is started ahead of any other; the comparison keeps it from starting
  // itself.
  if (this != &DefaultNORVIKSession()) DefaultNORVIKSession().SetActive(true);
  FHandle = DataEngine().StartDataSession();
  FAcquiredHandle = false;
  try {
    // Uses the number without the one added in RenameAutoSession: an auto-session named
    // "Session_1" with number 0 is "Session_1_0" in the engine.
    FHandle->SetName(FSessionName + "_" + std::to_string(FSessionNumber));
    FHandle->SetPrivateDirectory(FPrivateDir);
    FHandle->SetStrictChangeDetection(FStrictChangeDetection);
    FHandle->SetForceBufferFlush(FForceBufferFlush);
    FHandle->SetLockRetries(FLockRetryCount);
    FHandle->SetLockWait(FLockWaitTime);
    FHandle->SetLockProtocol(FLockProtocol);
    FHandle->SetProgress(FProgressSteps);
    FHandle->SetPasswordCallback(this, PasswordRequest);
    FHandle->SetInsideEngine(true);
    if (FSessionType == stRemote) {
      StartRemote();
    } else {
      FHandle->SetIsRemote(false);
    }
  } catch (...) {
    // FHandle is already set and marked as not acquired, so StopSession also closes a
    // half-configured engine session and the component ends up inactive.
    try {
      StopSession();
    } catch (...) {
      // The start's own failure is what the caller hears of.
    }
    throw;
  }
}

void TNORVIKSession::StopSession() {
  // Holds the first failure while the rest of the shutdown goes on, so one database that can't
  // close doesn't keep the engine session open.
  std::exception_ptr failure;
  // Databases last first: temporary ones go, the others close (and their datasets first).
  for (size_t i = FDatabases.size(); i > 0; --i) {
    // Closing one database may remove several from the list. If three shrink to one after i = 3,
    // then i = 2 is past the end and skipped, and i = 1 handles the last.
    if (i > FDatabases.size()) continue;
    TNORVIKDatabase* database = FDatabases[i - 1];
    try {
      if (database->FTemporary) {
        delete database;
      } else {
        database->Close();
      }
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  // An acquired engine session belongs to someone else: it is neither logged out here nor closed
  // below, only let go.
  if (!FAcquiredHandle) RemoteLogout();
  TDataSession* handle = FHandle;
  // Cleared before the disconnect and the close, so the component already counts as inactive if
  // either fails; the local handle carries on.
  FHandle = nullptr;
  FTcpChannel = nullptr;
  FRemoteUser.clear();
  if (FAcquiredHandle) {
    FAcquiredHandle = false;
  } else {
    if (handle->GetIsRemote() && handle->HasRequestChannel()) {
      try {
        handle->Channel().Disconnect();
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
    }
    DataEngine().CloseDataSession(handle);
    // A database that failed to close had its directory freed with the engine session.
    for (TNORVIKDatabase* database : FDatabases) database->ForgetHandle();
  }
  if (failure) std::rethrow_exception(failure);
  // Not reached after a failure, so the handler hears only of a stop without errors.
  if (OnShutdown) OnShutdown(*this);
}

// Takes over an engine session started elsewhere, so settings flow the other way than in
// StartSession: from the engine session into the fields. value must not be null.
void TNORVIKSession::SetHandle(TDataSession* value) {
  FHandle = value;
  FAcquiredHandle = true;
  // Written directly because FHandle is already set, and SetSessionName would refuse a new name on
  // an active session.
  FSessionName = value->GetName();
  FPrivateDir = value->GetPrivateDirectory();
  FStrictChangeDetection = value->GetStrictChangeDetection();
  FForceBufferFlush = value->GetForceBufferFlush();
  FLockRetryCount = value->GetLockRetries();
  FLockWaitTime = value->GetLockWait();
  FLockProtocol = static_cast<TLockProtocol>(value->GetLockProtocol());
  FProgressSteps = value->GetProgress();
  value->SetPasswordCallback(this, PasswordRequest);
}

// --- Passwords ------------------------------------------------------------------------------

void TNORVIKSession::AddPassword(const std::string& password) {
  CheckActive();
  // Passwords live in the engine session alone. StartSession doesn't hand any over, so they have
  // to be added again after a restart.
  FHandle->AddPassword(password);
}

void TNORVIKSession::RemovePassword(const std::string& password) {
  CheckActive();
  FHandle->DeletePassword(password);
}

void TNORVIKSession::RemoveAllPasswords() {
  CheckActive();
  FHandle->DeleteAllPasswords();
}

bool TNORVIKSession::GetPassword() {
  // The engine session asks through PasswordRequest. With no handler, or one that leaves the flag
  // alone, the answer is false.
  if (!OnPassword) return false;
  bool continueTrying = false;
  OnPassword(*this, continueTrying);
  return continueTrying;
}

}  // namespace norvik
