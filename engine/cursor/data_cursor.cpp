/*
 * Holds a table cursor's life cycle and the services its operations lean on: names for errors,
 * session facts, callback dispatch and the search in the filter keys. A cursor works within a data
 * directory, registers there when built and is taken off when destroyed. In a remote session it
 * also has a peer, reached through Remote, which creates the cursor's twin on the server and frees
 * it in Reset. Session facts are asked of the directory's session each time and not kept in the
 * cursor.
 */
#include "engine/cursor/data_cursor.h"

#include <algorithm>

#include "engine/expr/exp_parser.h"
#include "engine/expr/exp_verifier.h"
#include "engine/library/path_helpers.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/engine_instance.h"

namespace norvik {

namespace {

// A table name as the cursor keeps it: no path, no data extension, at most 60 characters.
std::string BareTableName(const std::string& value) {
  // Path and extension go first and the length is cut afterwards, so they do not use up room: a
  // bare name of 70 characters keeps its first 60.
  std::string name = StripFilePathAndExtension(value, DataEngine().FDataExtension);
  if (name.size() > MAX_TABLENAME_SIZE) name.resize(MAX_TABLENAME_SIZE);
  return name;
}

}  // namespace

// The directory must be set before GetIsRemote, which reaches the session through it. Registration
// comes last: if an earlier step throws, the destructor does not run, and the directory would
// otherwise keep a pointer to a cursor that was never finished.
TDataCursor::TDataCursor(TDataDirectory* owner, bool noRemoteCall) : FDataDirectory(owner) {
  // Nothing is registered yet when the server can't make the cursor's twin.
  if (!noRemoteCall && GetIsRemote()) Remote().Create();
  FFilterExpressionParser = std::make_unique<TExpressionParser>(this);
  FFilterExpressionParser->FCustomFunctions = &DataEngine();
  FFilterExpressionParser->FDataFileExtension = DataEngine().FDataExtension;
  FFilterExpressionVerifier = std::make_unique<TExpressionVerifier>(this);
  FFilterExpressionVerifier->FCustomFunctions = &DataEngine();
  FDataDirectory->AddDataCursor(this);
}

TDataCursor::~TDataCursor() {
  // Taken off the directory's list first, so the cursor is no longer listed even if Reset fails.
  // Reset still asks the directory for its session, so the directory has to outlive the cursor.
  FDataDirectory->RemoveDataCursor(this);
  try {
    Reset();
  } catch (const std::exception&) {
    // A destructor cannot report; the table object has been handed back either way.
  }
}

void TDataCursor::Reset() {
  CloseCursor(true);
  // The twin is freed after the close, which may still need it, and only when the cursor has a
  // remote ID; a cursor built without the remote call may have none.
  if (GetIsRemote() && FRemoteID != 0) Remote().Free();
  FFilters.clear();
  FFilterKeys.clear();
  FRecordIDList.clear();
  FBlockOffsetList.clear();
  FBlobBuffers.clear();
  FTextStopWords.Clear();
}

// --- Names ----------------------------------------------------------------------------------

void TDataCursor::SetTableName(const std::string& value) {
  // An open cursor works on the files of its present table, so the name may change only while it
  // is closed.
  if (FIsOpen) RaiseCursorError(NORVIK_TABLEOPEN);
  if (value != FTableName) FTableName = BareTableName(value);
}

void TDataCursor::SetErrorTableName(const std::string& value) {
  if (value != FErrorTableName) FErrorTableName = BareTableName(value);
}

std::string TDataCursor::GetProperTableName() const {
  // Errors carry the error table name when one is set, so work on a table under another name can
  // be reported under the name the user knows.
  return FErrorTableName.empty() ? FTableName : FErrorTableName;
}

std::string TDataCursor::GetProperDataDirectoryName() const {
  return FDataDirectory->GetProperDataDirectoryName();
}

TErrorArgs TDataCursor::Names() const {
  return {.DatabaseName = GetProperDataDirectoryName(), .TableName = GetProperTableName()};
}

void TDataCursor::RaiseCursorError(TErrorCode code) const {
  RaiseError(code, Names());
}

// --- Session facts --------------------------------------------------------------------------

TDataSession& TDataCursor::GetDataSession() const {
  return FDataDirectory->GetDataSession();
}

bool TDataCursor::GetIsRemote() const {
  return GetDataSession().GetIsRemote();
}

void TDataCursor::RaiseLocalOnly(std::string_view operation) const {
  try {
    // Raised and caught at once so that the note can be added to the finished error; the catch is
    // by reference, so the bare throw passes on the same object with its note.
    RaiseCursorError(NORVIK_REMOTEINVREQUEST);
  } catch (ENORVIKEngineError& error) {
    error.AddNote(std::string(operation) + " works on the cursors of a local session only.");
    throw;
  }
}

TRemoteCursorPeer& TDataCursor::Remote() {
  // The peer is made on first use and kept, so later calls reach the same one, with whatever it
  // remembers of the server's side.
  if (!FRemote) FRemote = RemoteCursorPeers(GetDataSession()).NewCursorPeer(*this);
  return *FRemote;
}

bool TDataCursor::GetIsEncrypted() const {
  return FDataDirectory->GetIsEncrypted();
}

bool TDataCursor::GetConnected() const {
  return FDataDirectory->GetConnected();
}

uint16_t TDataCursor::GetProgressPercent() const {
  return GetDataSession().GetProgressPercent();
}

// --- Callbacks --------------------------------------------------------------------------------

void TDataCursor::SetProgressCallback(TClientObject* clientData, TProgressCallback handler) {
  FProgressCallback = {clientData, std::move(handler)};
}

void TDataCursor::SetSteppedProgressCallback(TClientObject* clientData,
                                             TSteppedProgressCallback handler) {
  FSteppedProgressCallback = {clientData, std::move(handler)};
}

void TDataCursor::SetLogCallback(TClientObject* clientData, TLogCallback handler) {
  FLogCallback = {clientData, std::move(handler)};
}

void TDataCursor::SetDataLostCallback(TClientObject* clientData, TDataLostCallback handler) {
  FDataLostCallback = {clientData, std::move(handler)};
}

void TDataCursor::DoProgress(uint16_t percentDone) {
  if (FProgressCallback) FProgressCallback.Handler(FProgressCallback.ClientData, percentDone);
}

void TDataCursor::DoSteppedProgress(const std::string& step, uint16_t percentDone) {
  if (FSteppedProgressCallback) {
    FSteppedProgressCallback.Handler(FSteppedProgressCallback.ClientData, step, percentDone);
  }
}

void TDataCursor::DoLog(const std::string& logMessage) {
  if (FLogCallback) FLogCallback.Handler(FLogCallback.ClientData, logMessage);
}

void TDataCursor::DoDataLost(TDataLossCause cause, const std::string& contextInfo,
                             bool& continueOperation, bool& stopAsking) {
  // Without a handler both flags stay as the caller set them, so the caller's presets decide
  // whether the alter goes on.
  if (FDataLostCallback) {
    FDataLostCallback.Handler(FDataLostCallback.ClientData, cause, contextInfo, continueOperation,
                              stopAsking);
  }
}

void TDataCursor::CheckCallbacks(TClientObject* newClientData) {
  // The cache-error callback is included with the four set above. A callback added to the cursor
  // needs a line here too, or it will not hear of the new client data.
  FProgressCallback.CheckClientData(newClientData);
  FSteppedProgressCallback.CheckClientData(newClientData);
  FLogCallback.CheckClientData(newClientData);
  FDataLostCallback.CheckClientData(newClientData);
  FCacheErrorCallback.CheckClientData(newClientData);
}

// --- Filter keys ------------------------------------------------------------------------------

bool TDataCursor::SearchFilterKeys(const uint8_t* keyBuffer, int32_t& bufferIndex) {
  // A binary search that needs FFilterKeys in ascending CompareKeys order. On a miss bufferIndex
  // is the place where the key would have to be inserted: 0 for an empty list, the list's size for
  // a key above the last one.
  int32_t low = 0;
  int32_t high = static_cast<int32_t>(FFilterKeys.size()) - 1;
  bufferIndex = 0;
  while (low <= high) {
    const int32_t probe = (low + high) / 2;
    const int compare = CompareKeys(FFilterKeys[probe].data(), keyBuffer, FKeySize);
    if (compare == 0) {
      bufferIndex = probe;
      return true;
    }
    // Keeps the insertion place up to date at each miss. With keys 10, 20, 30 and 25 sought, probe
    // 1 finds 20 and sets 2; probe 2 finds 30 and leaves 2, between 20 and 30.
    bufferIndex = compare < 0 ? probe + 1 : probe;
    if (compare < 0) {
      low = probe + 1;
    } else {
      high = probe - 1;
    }
  }
  return false;
}

}  // namespace norvik
