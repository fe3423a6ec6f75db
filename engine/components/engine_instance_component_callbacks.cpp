// TNORVIKEngineInstance: the routines on the engine's hooks. Each turns the engine's raw
// arguments into component objects and calls the instance's event.
//
// Triggers and write errors hand their handlers the components of the engine session and the
// database: the session or database component that runs them when there is one, otherwise a
// component attached to them and kept with them (the engine session and the directory free
// it). The record object is kept with the cursor.
//
// A handler's exception reaches the caller of the record operation (a trigger's as engine
// error 11314 unless it is an engine error); the cursor has by then released its locks and
// taken back an unfinished write. An after-trigger runs once the record is written, so its
// failure is never answered by the write-error handler (a retry would write the record
// twice).

#include "engine/components/norvik_functions.h"
#include "engine/components/database_component.h"
#include "engine/components/engine_instance_component.h"
#include "engine/components/record_data_set.h"
#include "engine/components/session_component.h"
#include "engine/cursor/data_cursor.h"
#include "engine/library/engine_errors.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_session.h"
#include "engine/storage/engine_instance.h"

namespace norvik {

// Connects the engine's callbacks to the handlers set on this component. A trigger passes from
// TriggerCallback to RunTrigger, a write error goes to ErrorCallback, and both paths share one
// record object per cursor. That record's open update carries a handler's changes into a retry,
// and its failure flag tells the error path that an after-trigger threw. The trigger and error
// hooks look up their handlers at call time, whereas the encryption, compression and text index
// setters give the engine a hook only while a handler is set. The hooks capture this, so the
// instance must outlive them.
void TNORVIKEngineInstance::InstallHooks() {
  TDataEngine& engine = Handle();
  engine.SetGetCustomFunctionsCallback(
      [this](std::vector<TFunctionDefinition>& definitions, uint16_t maxCount) {
        // FFunctions is read at each call, so a list assigned later is seen without installing the
        // hook again.
        FFunctions->GetNativeBuffer(definitions, maxCount);
      });
  engine.SetTriggerCallback([this](uint8_t triggerType, TDataSession* dataSession,
                                   TDataDirectory* dataDirectory, TDataCursor* dataCursor,
                                   int32_t recordNumber, uint8_t* buffer1, uint8_t* buffer2) {
    TriggerCallback(triggerType, dataSession, dataDirectory, dataCursor, recordNumber, buffer1,
                    buffer2);
  });
  engine.SetErrorCallback([this](uint8_t errorType, TDataSession* dataSession,
                                 TDataDirectory* dataDirectory, TDataCursor* dataCursor,
                                 int32_t recordNumber, uint8_t* recordBuffer,
                                 const std::exception& e, uint8_t& response) {
    ErrorCallback(errorType, dataSession, dataDirectory, dataCursor, recordNumber, recordBuffer, e,
                  response);
  });
}

// --- Encryption, compression and text indexes -----------------------------------------------

void TNORVIKEngineInstance::SetOnCryptoInit(TCryptoInitEvent value) {
  // The handler is stored first because the hook calls it through the field. An empty handler
  // leaves the hook empty, and that empty hook replaces the earlier one, so no lambda stays behind
  // to call a handler that is gone. The other setters of this section work the same way.
  FOnCryptoInit = std::move(value);
  TCryptoInitCallback hook;
  if (FOnCryptoInit) {
    hook = [this](const void* key, int32_t keyLength) {
      return FOnCryptoInit(*this, key, keyLength);
    };
  }
  Handle().SetCryptoInitCallback(std::move(hook));
}

// Encryption and decryption are registered by separate calls. A matching pair therefore takes
// both, since blocks changed by one handler can be read back only by its inverse. The handler
// changes the block through the pointer and returns nothing.
void TNORVIKEngineInstance::SetOnEncryptBlock(TCryptoBlockEvent value) {
  FOnEncryptBlock = std::move(value);
  TCryptoBlockCallback hook;
  if (FOnEncryptBlock) {
    hook = [this](TCryptoState& data, uint8_t* block) { FOnEncryptBlock(*this, data, block); };
  }
  Handle().SetEncryptBlockCallback(std::move(hook));
}

void TNORVIKEngineInstance::SetOnDecryptBlock(TCryptoBlockEvent value) {
  FOnDecryptBlock = std::move(value);
  TCryptoBlockCallback hook;
  if (FOnDecryptBlock) {
    hook = [this](TCryptoState& data, uint8_t* block) { FOnDecryptBlock(*this, data, block); };
  }
  Handle().SetDecryptBlockCallback(std::move(hook));
}

void TNORVIKEngineInstance::SetOnCryptoReset(TCryptoResetEvent value) {
  FOnCryptoReset = std::move(value);
  TCryptoResetCallback hook;
  if (FOnCryptoReset) hook = [this](TCryptoState& data) { FOnCryptoReset(*this, data); };
  Handle().SetCryptoResetCallback(std::move(hook));
}

void TNORVIKEngineInstance::SetOnCompress(TCompressEvent value) {
  FOnCompress = std::move(value);
  TCompressCallback hook;
  if (FOnCompress) {
    // The level reaches the compressing side only. The decompress hook gets just the bytes, so a
    // handler's output must be readable without knowing the level.
    hook = [this](const void* inBuffer, int32_t inBytes, uint8_t level) {
      return FOnCompress(*this, inBuffer, inBytes, level);
    };
  }
  Handle().SetCompressCallback(std::move(hook));
}

void TNORVIKEngineInstance::SetOnDecompress(TDecompressEvent value) {
  FOnDecompress = std::move(value);
  TDecompressCallback hook;
  if (FOnDecompress) {
    hook = [this](const void* inBuffer, int32_t inBytes) {
      return FOnDecompress(*this, inBuffer, inBytes);
    };
  }
  Handle().SetDecompressCallback(std::move(hook));
}

void TNORVIKEngineInstance::SetOnTextIndexFilter(TTextIndexFilterEvent value) {
  FOnTextIndexFilter = std::move(value);
  TTextIndexFilterCallback hook;
  if (FOnTextIndexFilter) {
    // The text is passed by reference: what the handler leaves in it is what the engine goes on
    // with.
    hook = [this](const std::string& tableName, const std::string& fieldName, std::string& text) {
      FOnTextIndexFilter(*this, tableName, fieldName, text);
    };
  }
  Handle().SetTextIndexFilterCallback(std::move(hook));
}

void TNORVIKEngineInstance::SetOnTextIndexTokenFilter(TTextIndexTokenFilterEvent value) {
  FOnTextIndexTokenFilter = std::move(value);
  TTextIndexTokenFilterCallback hook;
  if (FOnTextIndexTokenFilter) {
    hook = [this](const std::string& tableName, const std::string& fieldName,
                  const std::string& token) {
      // Starts as true, so a handler that does not touch it keeps the token.
      bool include = true;
      FOnTextIndexTokenFilter(*this, tableName, fieldName, token, include);
      return include;
    };
  }
  Handle().SetTextIndexTokenFilterCallback(std::move(hook));
}

// --- Component objects for callbacks --------------------------------------------------------

TNORVIKSession& TNORVIKEngineInstance::CallbackSession(TDataSession& dataSession) {
  {
    // The lock covers only the search of FSessions; it is released before the kept object is
    // looked up or made.
    std::lock_guard<std::recursive_mutex> guard(FSessionSection);
    for (TNORVIKSession* session : FSessions) {
      // A component with FAcquiredHandle set is passed over even when it has this handle, and the
      // search falls through to the kept object.
      if (session->FHandle == &dataSession && !session->FAcquiredHandle) return *session;
    }
  }
  if (TClientObject* kept = dataSession.GetCallbackSessionObject()) {
    return static_cast<TNORVIKSession&>(*kept);
  }
  auto session = std::make_unique<TNORVIKSession>(nullptr);
  session->SetHandle(&dataSession);
  // The reference is taken before the move, which leaves the pointer null while the object stays
  // where it is under its new owner.
  TNORVIKSession& result = *session;
  dataSession.SetCallbackSessionObject(std::move(session));
  return result;
}

TNORVIKDatabase& TNORVIKEngineInstance::CallbackDatabase(TDataDirectory& dataDirectory,
                                                         TNORVIKSession& session) {
  // Only the databases of the session found for this callback are searched, so a component of
  // another session is not matched even if it has the same directory.
  for (TNORVIKDatabase* database : session.FDatabases) {
    if (database->FHandle == &dataDirectory && !database->FAcquiredHandle) return *database;
  }
  if (TClientObject* kept = dataDirectory.GetCallbackDatabaseObject()) {
    return static_cast<TNORVIKDatabase&>(*kept);
  }
  // Owned by the directory alone (not by the session component as well).
  auto database = std::make_unique<TNORVIKDatabase>(nullptr);
  // The component is moved to the callback's session, and its session name made to agree, before
  // it gets the directory.
  database->LeaveSession();
  database->JoinSession(&session);
  database->FSessionName = session.GetSessionName();
  database->SetHandle(&dataDirectory);
  TNORVIKDatabase& result = *database;
  dataDirectory.SetCallbackDatabaseObject(std::move(database));
  return result;
}

TNORVIKRecord& TNORVIKEngineInstance::CallbackRecord(TDataCursor& dataCursor) {
  // Made on first need and then kept, because its state must last between callbacks: a
  // before-trigger leaves its update open here for a later callback to end.
  if (!dataCursor.FCallbackRecordObject) {
    dataCursor.FCallbackRecordObject = std::make_unique<TNORVIKRecord>();
  }
  return static_cast<TNORVIKRecord&>(*dataCursor.FCallbackRecordObject);
}

// --- Triggers -------------------------------------------------------------------------------

void TNORVIKEngineInstance::TriggerCallback(uint8_t triggerType, TDataSession* dataSession,
                                            TDataDirectory* dataDirectory, TDataCursor* dataCursor,
                                            int32_t recordNumber, uint8_t* buffer1,
                                            uint8_t* buffer2) {
  // Even types run before the write and odd ones after it.
  const bool before = triggerType % 2 == 0;
  auto* kept = static_cast<TNORVIKRecord*>(dataCursor->FCallbackRecordObject.get());
  // Without this reset, an after-trigger failure left from an earlier write would make
  // ErrorCallback pass over the handler for this one.
  if (before && kept) kept->SetAfterTriggerFailed(false);
  if (!BeforeInsertTrigger && !AfterInsertTrigger && !BeforeUpdateTrigger && !AfterUpdateTrigger &&
      !BeforeDeleteTrigger && !AfterDeleteTrigger) {
    return;
  }
  try {
    RunTrigger(triggerType, dataSession, dataDirectory, dataCursor, recordNumber, buffer1, buffer2);
  } catch (...) {
    // The exception may come before RunTrigger has made the record, so CallbackRecord is used here
    // and not the pointer read above.
    if (!before) CallbackRecord(*dataCursor).SetAfterTriggerFailed(true);
    try {
      // Rethrown only to sort it by type. An engine error keeps its own code, another standard
      // exception becomes a trigger error with the table name and its message, and anything else
      // passes through unchanged.
      throw;
    } catch (const ENORVIKEngineError&) {
      throw;
    } catch (const std::exception& e) {
      DataEngine().RaiseError(NORVIK_TRIGGERERROR,
                              {.TableName = dataCursor->GetProperTableName(), .Message = e.what()});
    }
  }
}

void TNORVIKEngineInstance::RunTrigger(uint8_t triggerType, TDataSession* dataSession,
                                       TDataDirectory* dataDirectory, TDataCursor* dataCursor,
                                       int32_t recordNumber, uint8_t* buffer1, uint8_t* buffer2) {
  TNORVIKSession& session = CallbackSession(*dataSession);
  TNORVIKDatabase& database = CallbackDatabase(*dataDirectory, session);
  TNORVIKRecord& record = CallbackRecord(*dataCursor);
  const TTriggerEvent* events[3][2] = {{&BeforeInsertTrigger, &AfterInsertTrigger},
                                       {&BeforeUpdateTrigger, &AfterUpdateTrigger},
                                       {&BeforeDeleteTrigger, &AfterDeleteTrigger}};
  // Halving the type gives the operation and the remainder gives the moment, so the type must lie
  // in 0 to 5. Type 3 gives row 1 and remainder 1, the after-update handler; type 4 gives row 2
  // and remainder 0, the before-delete handler.
  const TTriggerEvent& beforeEvent = *events[triggerType / 2][0];
  const TTriggerEvent& afterEvent = *events[triggerType / 2][1];
  const std::string tableName = dataCursor->GetTableName();

  if (triggerType % 2 == 0) {
    // Stands ahead of the test for a before-handler, so the copies are also made when only an
    // after-handler is set.
    if (triggerType != TRIGGER_BEFOREINSERT && (beforeEvent || afterEvent) &&
        dataCursor->GetBlobFieldCount() > 0) {
      dataCursor->CreateBlobCopies(buffer2, true);
    }
    if (!beforeEvent) return;
    // A retried write brings the record it had; anything else starts afresh.
    if (record.Updating() && !record.Holds(dataCursor, buffer1, buffer2)) {
      record.EndUpdateableTrigger();
    }
    // Skipped for a retry, whose record is already set up on these buffers with its update open.
    if (!record.Updating()) {
      record.Initialize(dataCursor, recordNumber, buffer1, buffer2, true);
      record.StartUpdateableTrigger();
    }
    // After a normal return the update stays open; the after-trigger call or ErrorCallback ends
    // it. Only a handler that throws has it ended here.
    try {
      beforeEvent(*this, session, database, tableName, record);
    } catch (...) {
      if (record.Updating()) record.EndUpdateableTrigger();
      throw;
    }
    return;
  }
  // Done before the test for an after-handler, so an update opened by a before-handler ends even
  // when no after-handler is set.
  if (record.Updating()) record.EndUpdateableTrigger();
  if (!afterEvent) return;
  // No update is started here, unlike in the before branch, because the record is already written.
  record.Initialize(dataCursor, recordNumber, buffer1, buffer2, true);
  try {
    afterEvent(*this, session, database, tableName, record);
  } catch (...) {
    record.Release();
    throw;
  }
  record.Release();
}

// --- Write errors -------------------------------------------------------------------------

void TNORVIKEngineInstance::ErrorCallback(uint8_t errorType, TDataSession* dataSession,
                                          TDataDirectory* dataDirectory, TDataCursor* dataCursor,
                                          int32_t recordNumber, uint8_t* recordBuffer,
                                          const std::exception& e, uint8_t& response) {
  // Set first, so that the early return and a throwing handler both leave the answer at fail.
  response = ERROR_RESPONSE_FAIL;
  auto* record = static_cast<TNORVIKRecord*>(dataCursor->FCallbackRecordObject.get());
  // Captures the pointer by reference, so it also works on the record assigned further down. The
  // pointer is null while the cursor has no record.
  auto endUpdate = [&] {
    if (record && record->Updating()) record->EndUpdateableTrigger();
    if (record) record->Release();
  };
  if (record && record->AfterTriggerFailed()) {
    // The record is written: its after-trigger's failure goes to the caller as it is.
    record->SetAfterTriggerFailed(false);
    endUpdate();
    return;
  }
  // Stays at fail when no handler is set for this error or the handler does not choose.
  TDataAction action = daFail;
  if (OnInsertError || OnUpdateError || OnDeleteError) {
    TNORVIKSession& session = CallbackSession(*dataSession);
    TNORVIKDatabase& database = CallbackDatabase(*dataDirectory, session);
    record = &CallbackRecord(*dataCursor);
    // An unknown error type gives a null pointer and is answered with fail, without a handler.
    const TErrorEvent* handler = errorType == ERROR_EVENT_INSERT   ? &OnInsertError
                                 : errorType == ERROR_EVENT_UPDATE ? &OnUpdateError
                                 : errorType == ERROR_EVENT_DELETE ? &OnDeleteError
                                                                   : nullptr;
    if (handler && *handler) {
      if (record->Updating() && !record->Holds(dataCursor, recordBuffer, recordBuffer)) {
        record->EndUpdateableTrigger();
      }
      if (!record->Updating()) {
        record->Initialize(dataCursor, recordNumber, recordBuffer, recordBuffer, true);
        record->StartUpdateableTrigger();
      }
      try {
        (*handler)(*this, session, database, dataCursor->GetTableName(), *record, e, action);
      } catch (...) {
        endUpdate();
        throw;
      }
    }
  }
  switch (action) {
    case daAbort:
      response = ERROR_RESPONSE_ABORT;
      break;
    case daRetry:
      response = ERROR_RESPONSE_RETRY;
      break;
    default:
      response = ERROR_RESPONSE_FAIL;
      break;
  }
  // A retry keeps the update open: the repeated write comes back through RunTrigger, where Holds
  // recognises the record and the handler's changes are kept.
  if (action != daRetry) endUpdate();
}

}  // namespace norvik
