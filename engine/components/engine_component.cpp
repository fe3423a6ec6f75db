#include "engine/components/engine_component.h"

#include "engine/components/session_component.h"
#include "engine/library/ansi_text.h"
#include "engine/library/string_helpers.h"

namespace norvik {

namespace {

// The shared instance and the number of live engine components (constant-initialised, so
// usable at any time of the process).
struct TInstanceHolder {
  TNORVIKEngineInstance* Instance = nullptr;
  int EngineCount = 0;
};
TInstanceHolder gHolder;

// The global engine component and the "Default" session, made on first use; at exit the
// engine component goes, and with the instance every session component.
struct TGlobals {
  TNORVIKEngine* EngineComponent;
  TNORVIKSession* DefaultSession;
  TGlobals() : EngineComponent(new TNORVIKEngine(nullptr)), DefaultSession(nullptr) {
    DefaultSession = new TNORVIKSession(nullptr);
    DefaultSession->SetSessionName(std::string(DEFAULT_SESSION_NAME));
  }
  ~TGlobals() { delete EngineComponent; }
};

TGlobals& Globals() {
  static TGlobals globals;
  return globals;
}

}  // namespace

TNORVIKEngine& Engine() {
  return *Globals().EngineComponent;
}

TNORVIKEngineInstance& EngineInstance() {
  if (!gHolder.Instance) Globals();
  return *gHolder.Instance;
}

TNORVIKSession& Session() {
  return *Globals().DefaultSession;
}

TNORVIKSession& DefaultNORVIKSession() {
  return Session();
}

TNORVIKEngine::TNORVIKEngine(TComponent* owner) : TComponent(owner) {
  if (!gHolder.Instance) {
    gHolder.Instance = new TNORVIKEngineInstance();
  } else if (IsDesigning() && gHolder.EngineCount == 1) {
    // A component placed in a designer starts from the defaults.
    gHolder.Instance->SetActive(false);
    gHolder.Instance->Initialize();
  }
  FInstance = gHolder.Instance;
  ++gHolder.EngineCount;
}

TNORVIKEngine::~TNORVIKEngine() {
  Destroying();
  if (--gHolder.EngineCount > 0) return;
  TNORVIKEngineInstance* instance = gHolder.Instance;
  gHolder.Instance = nullptr;
  delete instance;
}

bool TNORVIKEngine::GetActive() const {
  return FInstance->GetActive();
}

void TNORVIKEngine::SetActive(bool value) {
  if (IsLoading()) {
    FStreamedActive = value;
    FInstance->SetActive(false);
    return;
  }
  FInstance->SetActive(value);
}

void TNORVIKEngine::Loaded() {
  TComponent::Loaded();
  FInstance->SetActive(FStreamedActive);
  FStreamedActive = false;
}

std::string TNORVIKEngine::QuotedSQLStr(std::string_view value) {
  return ConvertToLiteral(value);
}

std::string TNORVIKEngine::DateToAnsiStr(TDateTime value) {
  return AnsiDateToStr(value);
}

std::string TNORVIKEngine::TimeToAnsiStr(TDateTime value, bool militaryTime) {
  return AnsiTimeToStr(value, militaryTime);
}

std::string TNORVIKEngine::DateTimeToAnsiStr(TDateTime value, bool militaryTime) {
  return AnsiDateTimeToStr(value, militaryTime);
}

TDateTime TNORVIKEngine::AnsiStrToDate(std::string_view value) {
  return StrToAnsiDate(value);
}

TDateTime TNORVIKEngine::AnsiStrToTime(std::string_view value) {
  return StrToAnsiTime(value);
}

TDateTime TNORVIKEngine::AnsiStrToDateTime(std::string_view value) {
  return StrToAnsiDateTime(value);
}

std::string TNORVIKEngine::BooleanToAnsiStr(bool value) {
  return AnsiBooleanToStr(value);
}

bool TNORVIKEngine::AnsiStrToBoolean(std::string_view value) {
  return StrToAnsiBoolean(value);
}

std::string TNORVIKEngine::FloatToAnsiStr(double value) {
  return AnsiFloatToStr(value);
}

double TNORVIKEngine::AnsiStrToFloat(std::string_view value) {
  return StrToAnsiFloat(value);
}

std::string TNORVIKEngine::CurrToAnsiStr(TCurrency value) {
  return AnsiCurrToStr(value);
}

TCurrency TNORVIKEngine::AnsiStrToCurr(std::string_view value) {
  return StrToAnsiCurr(value);
}

// The instance a new session component registers with: the shared one, made with the global
// objects when none exists yet.
TNORVIKEngineInstance& CurrentEngineInstance() {
  return gHolder.Instance ? *gHolder.Instance : EngineInstance();
}

}  // namespace norvik
