/*
 * Builds and tears down the engine's process-wide state, keeps its list of sessions, and sends
 * encryption, compression, custom functions, triggers and record errors to an installed handler or
 * to a default. Initialize works from settings made before it; Reset, which the destructor also
 * runs, ends server and sessions before the functions and files they may use. A cipher state made
 * by CryptoInit is handed back to the block and buffer calls, and its chain starts afresh for each
 * buffer. The session list and the random generator have their own locks, while hooks and function
 * definitions are read here without one.
 */
#include "engine/storage/data_engine.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "engine/storage/buffer_compression.h"
#include "engine/storage/data_session.h"

namespace norvik {
namespace {

// Folds only the letters a to z, so the result does not depend on the process locale and bytes
// above 127 pass unchanged. Loading and lookup of custom functions must both use this fold, or
// names would stop matching.
std::string UpperAscii(std::string_view s) {
  std::string upper(s);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// The built-in routines need the Blowfish data behind the base reference, so the type is checked
// at run time. A crypto-init handler that returns another state type therefore needs block and
// reset handlers too; without them the built-in path throws here.
TBlowfishData& BuiltInState(TCryptoState& state) {
  auto* blowfish = dynamic_cast<TBlowfishState*>(&state);
  if (!blowfish) throw std::invalid_argument("cipher state not made by the built-in CryptoInit");
  return blowfish->Data;
}

}  // namespace

TDataEngine::TDataEngine()
    : FDataExtension(DATA_FILE_EXT),
      FIndexExtension(INDEX_FILE_EXT),
      FBlobExtension(BLOB_FILE_EXT),
      FDataBackupExtension(DATA_BACKUP_FILE_EXT),
      FIndexBackupExtension(INDEX_BACKUP_FILE_EXT),
      FBlobBackupExtension(BLOB_BACKUP_FILE_EXT),
      FDataUpgradeExtension(DATA_UPGRADE_FILE_EXT),
      FIndexUpgradeExtension(INDEX_UPGRADE_FILE_EXT),
      FBlobUpgradeExtension(BLOB_UPGRADE_FILE_EXT),
      FDataTempExtension(DATA_TEMP_FILE_EXT),
      FIndexTempExtension(INDEX_TEMP_FILE_EXT),
      FBlobTempExtension(BLOB_TEMP_FILE_EXT),
      FMaxDataBufferSize(DEFAULT_RECORD_BUFFER_SIZE),
      FMaxDataBufferCount(DEFAULT_RECORD_BUFFER_COUNT),
      FMaxIndexBufferSize(DEFAULT_PAGE_BUFFER_SIZE),
      FMaxIndexBufferCount(DEFAULT_PAGE_BUFFER_COUNT),
      FMaxBlobBufferSize(DEFAULT_BLOCK_BUFFER_SIZE),
      FMaxBlobBufferCount(DEFAULT_BLOCK_BUFFER_COUNT),
      FFilterIndexThreshhold(DEFAULT_FILTER_INDEX_THRESHHOLD),
      FLockFileName(DEFAULT_LOCK_FILE_NAME),
      FReadLockWaitTime(READ_LOCK_WAIT),
      FReadLockRetries(READ_LOCK_RETRIES),
      FWriteLockWaitTime(WRITE_LOCK_WAIT),
      FWriteLockRetries(WRITE_LOCK_RETRIES),
      FTransLockWaitTime(TRANS_LOCK_WAIT),
      FTransLockRetries(TRANS_LOCK_RETRIES),
      FMaxReadLockCount(MAX_READ_LOCK_COUNT),
      FDefaultEncryptionPassword(DEFAULT_ENCRYPTION_PASSWORD) {
  // Goes through the setter so that the digest matches the text from the start. The limits and
  // lock positions stay 0 until Initialize computes them.
  SetSignature(std::string(DLDOOU_BRKNATURE));
}

TDataEngine::~TDataEngine() {
  Reset();
}

// --- Lifecycle -------------------------------------------------------------------------------

void TDataEngine::Initialize(const std::string& lockFileName) {
  PopulateLocales();
  {
    // The generator is shared with Random, which may run on another thread, so seeding takes the
    // same lock.
    std::lock_guard<std::mutex> guard(FRandomSection);
    FRandom.seed(std::random_device{}());
  }
  FLockFileName = lockFileName;
  // Reads FLargeFileSupport, so that flag must be set before Initialize; changing it later leaves
  // the layout as it was.
  SetLockLayout();
  GetFunctions();
  // Set last: if a step above throws, the flag is not raised over a half-built engine.
  FInitialized = true;
}

void TDataEngine::Reset() {
  // The server's sessions hold engine sessions: it ends them before the rest goes.
  FServer.reset();
  // Sessions go before the functions and shared files, because their open tables and cursors still
  // use those files.
  FreeDataSessions();
  FreeFunctions();
  FreePhysicalFiles();
  FreeMemoryFiles();
  FreeLocales();
  FDerivedKeys.Clear();
  FInitialized = false;
}

// Places the lock ranges by counting down from the highest byte, beyond the largest permitted file
// so that locks never fall on data. Without large files, the file lock byte is 4294967295, the
// transaction lock byte 4294901760 (65535 lower) and the read and write lock byte 4294897664 (4096
// lower again). The semaphore byte is 4294967295 - 200000000 = 4094967295, still above the
// 4000000000 size limit. Processes sharing tables must compute the same layout, since byte-range
// locks conflict only where they overlap.
void TDataEngine::SetLockLayout() {
  if (FLargeFileSupport) {
    FMaximumFileSize = 128'000'000'000;
    FMaximumNumRecords = 1'000'000'000;
    FFileLockByte = 0x7FFFFFFFFFFFFFFF;
    FRecordLockByte = 0x7FFFFFFFFFFFFFFF;
  } else {
    FMaximumFileSize = 4'000'000'000;
    FMaximumNumRecords = 200'000'000;
    FFileLockByte = 0x00000000FFFFFFFF;
    FRecordLockByte = 0x00000000FFFFFFFF;
  }
  FFileLockRange = 0xFFFF;
  FTransLockRange = 0x1000;
  FReadLockRange = 0xFFFF;
  FWriteLockRange = 0xFFFF;
  // Uses FWriteLockRange, so it must follow that assignment; the product is 4096 * 65535 =
  // 268431360.
  FTransWriteLockRange = 0x1000 * FWriteLockRange;
  FRecordLockRange = FMaximumNumRecords;
  FTransLockByte = FFileLockByte - FFileLockRange;
  FReadLockByte = FTransLockByte - FTransLockRange;
  // Read and write locks of a table share one range, so that a write lock covers every byte
  // in which a reader of the same table can hold its read lock.
  FWriteLockByte = FTransLockByte - FTransLockRange;
  FSemaphoreLockByte = FRecordLockByte - FRecordLockRange;
  FSemaphoreLockRange = 1024;
}

// Text and digest are stored together; assigning FSignature directly would leave the digest of the
// old text.
void TDataEngine::SetSignature(const std::string& signature) {
  FSignature = signature;
  FSignatureDigest = MD5String(signature);
}

uint32_t TDataEngine::Random(uint32_t range) {
  // Without this test, range - 1 would wrap to 4294967295 and the result could be any 32-bit
  // number. The distribution includes both ends, so a range of 6 yields 0 to 5.
  if (range == 0) return 0;
  std::lock_guard<std::mutex> guard(FRandomSection);
  return std::uniform_int_distribution<uint32_t>(0, range - 1)(FRandom);
}

// --- Sessions --------------------------------------------------------------------------------

TDataSession* TDataEngine::StartDataSession() {
  // The session is built before the lock is taken, which keeps its constructor out of the locked
  // part. The caller gets a plain pointer that stays valid while the list grows, because the list
  // holds owning pointers rather than the sessions themselves; it ends with CloseDataSession or
  // FreeDataSessions.
  auto session = std::make_unique<TDataSession>(this);
  std::lock_guard<TCriticalSection> guard(FDataSessionSection);
  FDataSessionList.push_back(std::move(session));
  return FDataSessionList.back().get();
}

void TDataEngine::CloseDataSession(TDataSession* dataSession) {
  // Declared outside the locked block so that the session is destroyed only after the lock is
  // released; its teardown may take long or call back into the engine.
  std::unique_ptr<TDataSession> closed;
  {
    std::lock_guard<TCriticalSection> guard(FDataSessionSection);
    auto found = std::find_if(FDataSessionList.begin(), FDataSessionList.end(),
                              [dataSession](const auto& s) { return s.get() == dataSession; });
    if (found == FDataSessionList.end()) return;
    closed = std::move(*found);
    FDataSessionList.erase(found);
  }
}

void TDataEngine::FreeDataSessions() {
  std::lock_guard<TCriticalSection> guard(FDataSessionSection);
  while (!FDataSessionList.empty()) {
    // Each session leaves the list before it is destroyed at the end of the pass, so its teardown
    // never finds itself listed. Unlike CloseDataSession, the section stays held throughout, which
    // keeps other threads from adding sessions meanwhile.
    std::unique_ptr<TDataSession> last = std::move(FDataSessionList.back());
    FDataSessionList.pop_back();
  }
}

size_t TDataEngine::GetDataSessionCount() {
  std::lock_guard<TCriticalSection> guard(FDataSessionSection);
  return FDataSessionList.size();
}

// --- Triggers and record errors -----------------------------------------------------------------

namespace {

// Marks a session as inside the engine for a scope, unless it was marked already.
class TInsideEngineScope {
 public:
  // Remembers the session only if this scope set the mark. When a trigger handler causes a second
  // trigger on the same session, the inner scope holds null and its destructor leaves the outer
  // scope's mark in place.
  explicit TInsideEngineScope(TDataSession* session)
      : FSession(session && !session->GetInsideEngine() ? session : nullptr) {
    if (FSession) FSession->SetInsideEngine(true);
  }
  ~TInsideEngineScope() {
    if (FSession) FSession->SetInsideEngine(false);
  }
  TInsideEngineScope(const TInsideEngineScope&) = delete;
  TInsideEngineScope& operator=(const TInsideEngineScope&) = delete;

 private:
  TDataSession* FSession;
};

}  // namespace

void TDataEngine::SetTriggerCallback(TTriggerCallback handler) {
  FTrigger = std::move(handler);
}

void TDataEngine::SetErrorCallback(TErrorCallback handler) {
  FError = std::move(handler);
}

void TDataEngine::Trigger(uint8_t triggerType, TDataSession* session, TDataDirectory* directory,
                          TDataCursor* cursor, int32_t recordNumber, uint8_t* newRecord,
                          uint8_t* oldRecord) {
  if (!FTrigger) return;
  TInsideEngineScope inside(session);
  FTrigger(triggerType, session, directory, cursor, recordNumber, newRecord, oldRecord);
}

void TDataEngine::Error(uint8_t errorType, TDataSession* session, TDataDirectory* directory,
                        TDataCursor* cursor, int32_t recordNumber, uint8_t* recordBuffer,
                        const std::exception& exception, uint8_t& response) {
  if (!FError) return;
  TInsideEngineScope inside(session);
  FError(errorType, session, directory, cursor, recordNumber, recordBuffer, exception, response);
}

// --- Errors ----------------------------------------------------------------------------------

void TDataEngine::RaiseError(TErrorCode code, const TErrorArgs& args) {
  EngineErrors().RaiseError(code, args);
}

void TDataEngine::AssignErrorContexts(TErrorCode code, int32_t osErrorNumber,
                                      int32_t socketErrorNumber, const TErrorArgs& args) {
  EngineErrors().AssignErrorContexts(code, osErrorNumber, socketErrorNumber, args);
}

void TDataEngine::ClearErrorContexts() {
  EngineErrors().ClearErrorContexts();
}
void TDataEngine::LockErrorInformation() {
  EngineErrors().LockErrorInformation();
}
void TDataEngine::UnlockErrorInformation() {
  EngineErrors().UnlockErrorInformation();
}
std::string TDataEngine::GetErrorString(TErrorCode code) {
  return EngineErrors().GetErrorString(code);
}

TErrorCode TDataEngine::OSError() {
  return TEngineErrors::OSError();
}

TErrorCode TDataEngine::ConvertExceptionToCode(const std::exception& e) {
  // The namespace qualifier is needed: the bare name would find this member and call itself
  // without end. The two translation functions below rely on the same thing.
  return norvik::ConvertExceptionToCode(e);
}

std::string_view TDataEngine::TranslateErrorConstant(TErrorCode code) {
  return norvik::TranslateErrorConstant(code);
}

std::string_view TDataEngine::TranslateRequestConstant(TRequestCode code) {
  return norvik::TranslateRequestConstant(code);
}

// The bound must equal the number of entries in VersionToStr's table, which uses this test to
// guard its index: 3 gives "1.08", 7 gives an empty view.
bool TDataEngine::ValidVersion(uint8_t version) {
  return version < 7;
}

std::string_view TDataEngine::VersionToStr(uint8_t version) {
  static constexpr std::string_view kVersions[] = {"1.00", "1.02", "1.04", "1.08",
                                                   "2.00", "3.00", "4.00"};
  return ValidVersion(version) ? kVersions[version] : std::string_view{};
}

// --- Encryption and compression --------------------------------------------------------------

void TDataEngine::SetCryptoInitCallback(TCryptoInitCallback handler) {
  // Like the other hook setters, this writes without a lock. Passing an empty function removes the
  // handler and brings back the built-in behaviour.
  FCryptoInit = std::move(handler);
}
void TDataEngine::SetEncryptBlockCallback(TCryptoBlockCallback handler) {
  FEncryptBlock = std::move(handler);
}
void TDataEngine::SetDecryptBlockCallback(TCryptoBlockCallback handler) {
  FDecryptBlock = std::move(handler);
}
void TDataEngine::SetCryptoResetCallback(TCryptoResetCallback handler) {
  FCryptoReset = std::move(handler);
}
void TDataEngine::SetCompressCallback(TCompressCallback handler) {
  FCompress = std::move(handler);
}
void TDataEngine::SetDecompressCallback(TDecompressCallback handler) {
  FDecompress = std::move(handler);
}

std::unique_ptr<TCryptoState> TDataEngine::CryptoInit(const void* key, int32_t keyLength) {
  if (FCryptoInit) {
    std::unique_ptr<TCryptoState> state = FCryptoInit(key, keyLength);
    if (!state) throw std::invalid_argument("the crypto-init handler made no cipher state");
    return state;
  }
  auto state = std::make_unique<TBlowfishState>();
  // A negative length is taken as 0; cast directly to size_t it would become a huge count and read
  // far past the key.
  BFInit(state->Data, key, static_cast<size_t>(std::max(keyLength, 0)));
  return state;
}

// Handles one 8-byte block in place and advances the chain kept in the state, so the calls for a
// buffer must run in order, on one thread, and end with CryptoReset.
void TDataEngine::EncryptBlock(TCryptoState& state, uint8_t* block) {
  if (FEncryptBlock) {
    FEncryptBlock(state, block);
  } else {
    BFEncrypt(BuiltInState(state), block, block);
  }
}

void TDataEngine::DecryptBlock(TCryptoState& state, uint8_t* block) {
  if (FDecryptBlock) {
    FDecryptBlock(state, block);
  } else {
    BFDecrypt(BuiltInState(state), block, block);
  }
}

void TDataEngine::CryptoReset(TCryptoState& state) {
  if (FCryptoReset) {
    FCryptoReset(state);
  } else {
    BFReset(BuiltInState(state));
  }
}

void TDataEngine::Encrypt(TCryptoState& state, void* buffer, int32_t bufferSize) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  const int32_t blocks = std::max(bufferSize, 0) / 8;
  // An installed encrypt or reset handler means the chain may live in the state, so this shortcut
  // applies only when both are absent.
  if (!FEncryptBlock && !FCryptoReset) {
    // Built-in cipher: chain through a local value that starts at the IV, which gives the
    // bytes of the chained calls without writing the shared state, so several threads may
    // encrypt with one key at once.
    const TBlowfishData& data = BuiltInState(state);
    uint8_t chain[8];
    std::memcpy(chain, data.InitBlock, 8);
    for (int32_t i = 0; i < blocks; ++i) {
      uint8_t* block = bytes + 8 * i;
      XorBlock(block, chain, block, 8);
      BFEncryptECB(data, block, block);
      // The encrypted block feeds the next one: block 0 is encrypted after an xor with the IV,
      // block 1 after an xor with encrypted block 0. A 20-byte buffer has two blocks, and bytes 16
      // to 19 are left alone.
      std::memcpy(chain, block, 8);
    }
    return;
  }
  try {
    for (int32_t i = 0; i < blocks; ++i) EncryptBlock(state, bytes + 8 * i);
  } catch (...) {
    // Without this reset a failed call would leave its chain behind, and the next buffer would
    // start from the wrong value. The blocks already done remain encrypted.
    CryptoReset(state);
    throw;
  }
  CryptoReset(state);
}

bool TDataEngine::DecryptPart(TCryptoState& state, void* buffer, int32_t bufferSize,
                              const uint8_t* previous) {
  if (FDecryptBlock || FCryptoReset) return false;
  // Chained blocks: each decrypted block is xored with the encrypted block before it (the IV
  // before the first), so any run of blocks decrypts alone given that one block.
  auto* bytes = static_cast<uint8_t*>(buffer);
  const int32_t blocks = std::max(bufferSize, 0) / 8;
  const TBlowfishData& data = BuiltInState(state);
  // The caller must supply encrypted bytes as previous. To decrypt bytes 16 to 31, it passes bytes
  // 8 to 15 as they were before decryption, so work done in place from the front must save them
  // first.
  BFDecryptChained(data, previous ? previous : data.InitBlock, bytes, static_cast<size_t>(blocks));
  return true;
}

std::function<void(uint8_t*, int32_t)> TDataEngine::PartDecrypter(TCryptoState& state) {
  if (FDecryptBlock || FCryptoReset) return {};
  // The key data is copied once and shared, because a std::function must be copyable; copies of
  // the returned function then use the same read-only data. Callers must test for the empty
  // result, since calling an empty function throws.
  auto data = std::make_shared<const TBlowfishData>(BuiltInState(state));
  return [data](uint8_t* bytes, int32_t count) {
    BFDecryptChained(*data, data->InitBlock, bytes, static_cast<size_t>(std::max(count, 0) / 8));
  };
}

void TDataEngine::Decrypt(TCryptoState& state, void* buffer, int32_t bufferSize) {
  // A false result means nothing was touched, so the block-by-block path below starts on the
  // original bytes.
  if (DecryptPart(state, buffer, bufferSize, nullptr)) return;
  auto* bytes = static_cast<uint8_t*>(buffer);
  const int32_t blocks = std::max(bufferSize, 0) / 8;
  try {
    for (int32_t i = 0; i < blocks; ++i) DecryptBlock(state, bytes + 8 * i);
  } catch (...) {
    CryptoReset(state);
    throw;
  }
  CryptoReset(state);
}

std::vector<uint8_t> TDataEngine::Compress(const void* inBuffer, int32_t inSize, uint8_t level) {
  try {
    if (FCompress) return FCompress(inBuffer, inSize, level);
    return CompressBuf(inBuffer, static_cast<size_t>(std::max(inSize, 0)), level);
  } catch (...) {
    // Replaces whatever was thrown, handler exceptions and failed allocations included, with one
    // engine error. RaiseError does not return, so no value is needed after it.
    RaiseError(NORVIK_COMPRESS);
  }
}

std::vector<uint8_t> TDataEngine::Decompress(const void* inBuffer, int32_t inSize,
                                             int32_t maxOutSize) {
  std::vector<uint8_t> out;
  try {
    const size_t limit = static_cast<size_t>(std::max(maxOutSize, 0));
    out = FDecompress ? FDecompress(inBuffer, inSize)
                      : DecompressBuf(inBuffer, static_cast<size_t>(std::max(inSize, 0)), limit);
    // An installed handler is not told the limit, so this check is what enforces it there.
    // Throwing inside the try turns an oversized result into the same engine error as a corrupt
    // one. A negative limit counts as 0 and admits only empty output.
    if (out.size() > limit) throw ECompressionError("Decompression error: buffer error");
  } catch (...) {
    RaiseError(NORVIK_UNCOMPRESS);
  }
  return out;
}

// --- Custom functions ------------------------------------------------------------------------

void TDataEngine::SetCustomFunctionCallback(TCustomFunctionCallback handler) {
  FCustomFunction = std::move(handler);
}

void TDataEngine::SetGetCustomFunctionsCallback(TGetCustomFunctionsCallback handler) {
  FGetCustomFunctions = std::move(handler);
}

void TDataEngine::GetFunctions() {
  if (!FGetCustomFunctions) return;
  // Old entries must go first: emplace keeps an existing key, so a stale name would hide its new
  // definition.
  FreeFunctions();
  FGetCustomFunctions(FFunctionDefinitions, MAX_NUM_FUNCS - 1);
  // Keep the definitions within the limits that the expression code relies on.
  if (FFunctionDefinitions.size() > MAX_NUM_FUNCS - 1)
    FFunctionDefinitions.resize(MAX_NUM_FUNCS - 1);
  for (size_t i = 0; i < FFunctionDefinitions.size(); ++i) {
    TFunctionDefinition& d = FFunctionDefinitions[i];
    // Names are cut before they are indexed, while lookups are not cut, so a longer name no longer
    // finds its function.
    if (d.FunctionName.size() > MAX_FUNCNAME_SIZE) d.FunctionName.resize(MAX_FUNCNAME_SIZE);
    d.ParamCount = std::min<uint8_t>(d.ParamCount, MAX_NUM_FUNCPARAMS);
    // For equal names the first definition wins: with "Tax" at index 0 and "TAX" at index 1, the
    // key "TAX" maps to 0, and the second is reachable only through position 2. The map stores
    // indexes, so the vector must not be reordered without rebuilding it.
    FFunctionsByName.emplace(UpperAscii(d.FunctionName), i);
  }
}

void TDataEngine::FreeFunctions() {
  FFunctionDefinitions.clear();
  FFunctionsByName.clear();
}

const TFunctionDefinition* TDataEngine::GetFunctionDefinitionByPos(uint16_t position) const {
  // Zero is refused before the subtraction, which would otherwise index far outside the vector.
  // The returned pointer is good until the definitions are next freed or loaded.
  if (position == 0 || position > FFunctionDefinitions.size()) return nullptr;
  return &FFunctionDefinitions[position - 1];
}

const TFunctionDefinition* TDataEngine::GetFunctionDefinitionByName(std::string_view name) const {
  auto it = FFunctionsByName.find(UpperAscii(name));
  return it == FFunctionsByName.end() ? nullptr : &FFunctionDefinitions[it->second];
}

std::optional<std::vector<uint8_t>> TDataEngine::CustomFunction(
    std::string_view functionName, uint16_t paramCount, const TFieldDefinition* paramDefinitions,
    const uint8_t* paramValues, uint8_t& resultType, uint8_t& resultSubType) {
  // An empty optional tells the caller that no handler exists, which differs from a handler
  // returning an empty value; the result type arguments are then untouched.
  if (!FCustomFunction) return std::nullopt;
  return FCustomFunction(functionName, paramCount, paramDefinitions, paramValues, resultType,
                         resultSubType);
}

}  // namespace norvik
