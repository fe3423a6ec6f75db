// TDataEngine: the engine object, one per process (reached through DataEngine(),
// engine/storage/engine_instance.h).
//
// It holds the engine-wide settings (signature, file extensions, block-cache limits, lock
// file name, lock waits and retries, large-file limits and the byte-range lock layout derived
// from them), the lists of shared physical and in-memory files with their file operations and
// compressed copies (engine/storage/data_engine_files.cpp, compressed_copy.cpp), the locale list,
// the custom function definitions, the cutting of texts into word lists for text indexes, the
// sessions of the process (engine/storage/data_session.h), and the replaceable hooks for
// encryption, compression, text-index filters, custom functions, triggers and record errors. It
// offers the engine's error operations by delegation to the error state of the base library
// (engine/library/engine_errors.h).
//
// Settings, hooks and the lock layout are written only while the engine is inactive (the
// engine component refuses changes while it is active) and are read without a lock while it
// is initialised.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/library/custom_functions.h"
#include "engine/library/derived_key_cache.h"
#include "engine/library/engine_errors.h"
#include "engine/library/locale_string_list.h"
#include "engine/library/native_params.h"
#include "engine/library/request_codes.h"
#include "engine/library/string_helpers.h"
#include "engine/storage/base_file.h"
#include "engine/storage/compressed_copy.h"
#include "engine/storage/data_locale.h"
#include "engine/storage/engine_hooks.h"
#include "engine/storage/md5.h"

namespace norvik {

inline constexpr std::string_view DLDOOU_BRKNATURE = "DLDOOU_BRK";

inline constexpr std::string_view DATA_FILE_EXT = ".dat";
inline constexpr std::string_view INDEX_FILE_EXT = ".idx";
inline constexpr std::string_view BLOB_FILE_EXT = ".blb";
inline constexpr std::string_view DATA_BACKUP_FILE_EXT = ".dbk";
inline constexpr std::string_view INDEX_BACKUP_FILE_EXT = ".ibk";
inline constexpr std::string_view BLOB_BACKUP_FILE_EXT = ".bbk";
inline constexpr std::string_view DATA_UPGRADE_FILE_EXT = ".dup";
inline constexpr std::string_view INDEX_UPGRADE_FILE_EXT = ".iup";
inline constexpr std::string_view BLOB_UPGRADE_FILE_EXT = ".bup";
inline constexpr std::string_view DATA_TEMP_FILE_EXT = ".dat";
inline constexpr std::string_view INDEX_TEMP_FILE_EXT = ".idx";
inline constexpr std::string_view BLOB_TEMP_FILE_EXT = ".blb";

inline constexpr int32_t DEFAULT_RECORD_BUFFER_SIZE = 32768;
inline constexpr int32_t DEFAULT_RECORD_BUFFER_COUNT = 8192;
inline constexpr int32_t DEFAULT_PAGE_BUFFER_SIZE = 65536;
inline constexpr int32_t DEFAULT_PAGE_BUFFER_COUNT = 8192;
inline constexpr int32_t DEFAULT_BLOCK_BUFFER_SIZE = 32768;
inline constexpr int32_t DEFAULT_BLOCK_BUFFER_COUNT = 8192;
inline constexpr int32_t DEFAULT_TRANSACTION_BUFFER_SIZE = 4 * 1024 * 1024;
inline constexpr int64_t DEFAULT_VERIFY_KEY_MEMORY = int64_t{64} * 1024 * 1024;
inline constexpr uint8_t DEFAULT_FILTER_INDEX_THRESHHOLD = 1;
inline constexpr int32_t DEFAULT_CLOSED_TABLE_CACHE_SIZE = 32;
// A table is at most four files (data, index, BLOBs, journal).
inline constexpr int32_t FILES_PER_CLOSED_TABLE = 4;
inline constexpr std::string_view DEFAULT_LOCK_FILE_NAME = "norvik.lck";
inline constexpr uint16_t READ_LOCK_WAIT = 3;
inline constexpr uint16_t READ_LOCK_RETRIES = 32768;
inline constexpr uint16_t WRITE_LOCK_WAIT = 3;
inline constexpr uint16_t WRITE_LOCK_RETRIES = 32768;
inline constexpr uint16_t TRANS_LOCK_WAIT = 3;
inline constexpr uint16_t TRANS_LOCK_RETRIES = 32768;
inline constexpr uint16_t MAX_READ_LOCK_COUNT = 100;

// The default password of encrypted remote connections, the server's encryption and the
// server configuration; kept as a setting of the engine object (FDefaultEncryptionPassword).
// There is no built-in password: it is empty until the operator sets one, and an encrypted
// connection without a password is refused as a configuration error.
inline constexpr std::string_view DEFAULT_ENCRYPTION_PASSWORD = "";

// Text-index words: the number of default stop words and the longest word kept.
inline constexpr int TOTAL_STOP_WORDS = 22;
inline constexpr int TEXT_WORD_SIZE = 61;

class TDataServer;
struct TConfigEvent;
struct TConfigurationData;
struct TDataLogRecord;

// What an application keeps with a server session from its connect handler on.
using TServerUserData = std::shared_ptr<void>;
// The handlers of the database server's events (see "Database server" below).
using TServerNotifyCallback = std::function<void()>;
using TServerLogEventCallback = std::function<void(const TDataLogRecord& record)>;
using TServerLogCountCallback = std::function<void(int32_t& count)>;
using TServerLogRecordCallback = std::function<void(int32_t number, TDataLogRecord& record)>;
using TServerConnectCallback =
    std::function<void(bool isEncrypted, const std::string& address, TServerUserData& userData)>;
using TServerReconnectCallback = std::function<void(bool isEncrypted, const std::string& address,
                                                    const TServerUserData& userData)>;
using TServerLoginCallback =
    std::function<void(const std::string& userName, const TServerUserData& userData)>;
using TServerLogoutCallback = std::function<void(TServerUserData& userData)>;
using TServerDisconnectCallback =
    std::function<void(const TServerUserData& userData, const std::string& lastAddress)>;
using TServerScheduledEventCallback =
    std::function<void(const std::string& eventName, bool& completed)>;
// Runs a server procedure for a client: reads Input, fills Result (empty on entry).
using TServerProcedureCallback =
    std::function<void(TDataSession& session, const std::string& procedureName,
                       const TNativeParamBuffer& input, TNativeParamBuffer& result)>;

// A main-server session as GetServerSessionInfo reports it.
struct TServerSessionInfo {
  uint32_t SessionID = 0;
  double CreatedOn = 0;
  double LastConnectedOn = 0;
  std::string UserName;
  std::string UserAddress;
  bool Encrypted = false;
  std::string LastUserAddress;
};

class TDataEngine final : public TCustomFunctionHost {
 public:
  TDataEngine();
  ~TDataEngine();
  TDataEngine(const TDataEngine&) = delete;
  TDataEngine& operator=(const TDataEngine&) = delete;

  // --- Lifecycle ---------------------------------------------------------------------------

  // Builds the locale list, seeds the engine's random numbers, takes the lock file name, fixes
  // the file-size limits and the lock layout (from FLargeFileSupport), loads the custom
  // function definitions and sets FInitialized.
  void Initialize(const std::string& lockFileName);
  // Frees every session (with their databases, tables and cursors), the custom function
  // definitions, every shared physical and in-memory file (so every in-memory table
  // disappears) and the locale list, and clears FInitialized; the settings stay.
  void Reset();

  // Stores the signature text with its MD5 digest.
  void SetSignature(const std::string& signature);

  // A random number in [0, range) from the generator that Initialize seeded (0 for range 0).
  // Safe to call from any thread.
  uint32_t Random(uint32_t range);

  // --- Sessions -----------------------------------------------------------------------------
  //
  // The engine owns the sessions of the process; the list changes only under its section.

  // Creates a session, lists it and returns it.
  TDataSession* StartDataSession();
  // Unlists and frees a session; one that is not listed is left alone.
  void CloseDataSession(TDataSession* dataSession);
  // Frees every session, last first.
  void FreeDataSessions();
  void LockDataSessionList() { FDataSessionSection.lock(); }
  void UnlockDataSessionList() { FDataSessionSection.unlock(); }
  size_t GetDataSessionCount();

  // --- Shared files ---------------------------------------------------------------------------
  //
  // One shared object per file name (trimmed, case and "\" versus "/" ignored) and kind, kept
  // sorted in FPhysicalFileList or FMemoryFileList and changed only under the list's section.
  // The operations return a handle number or 0 on success and a negated engine code on failure
  // (-11010 a missing file, -11013 a file in use); they never raise.

  // Binary search; when not found, position is the insertion point.
  bool FindFile(const std::string& name, bool isMemory, size_t& position);
  // In memory: listed. On disk: listed, or the system knows the file.
  bool FileExists(const std::string& name, bool isMemory, bool isHidden);
  // FileExists of any of the names (on disk, one look through a folder for all of them).
  bool AnyFileExists(const std::vector<std::string>& names, bool isMemory);
  // Creates (or re-creates) a file, held exclusively by the new handle. A temporary file, or
  // one created with mustBeNew, must not exist yet (see TPhysicalFile).
  int32_t CreateFile(const std::string& name, bool isMemory, bool hidden, bool temporary,
                     bool mustBeNew, TBaseFile*& baseFile);
  // Opens a file. ReadOnly passes the requested mode in and the mode obtained out (a disk
  // file that can't be opened for writing falls back to reading); MarkedReadOnly returns the
  // file's read-only attribute.
  int32_t OpenFile(const std::string& name, bool isMemory, bool hidden, bool temporary,
                   bool exclusive, bool& readOnly, bool& markedReadOnly, TBaseFile*& baseFile);
  // Closes a handle. After the last one a temporary file is deleted and freed, a disk file is
  // freed, a memory file stays listed with its contents.
  int32_t CloseFile(TBaseFile* baseFile, bool isMemory, int32_t handle);
  int32_t RenameFile(const std::string& oldName, bool isMemory, const std::string& newName);
  int32_t DeleteFile(const std::string& name, bool isMemory);
  // Clears the list and adds the names that match the mask, with or without path and
  // extension.
  void GetFileNames(bool isMemory, const std::string& mask, std::vector<std::string>& list,
                    bool includeExtensions, bool includePath);
  // The first name directory + TempNameStem() + a counter + extension that does not exist yet.
  std::string GetTempFileName(const std::string& directory, const std::string& extension,
                              bool isHidden, bool isMemory);

  void LockPhysicalFileList() { FPhysicalFileListSection.lock(); }
  void UnlockPhysicalFileList() { FPhysicalFileListSection.unlock(); }
  void LockMemoryFileList() { FMemoryFileListSection.lock(); }
  void UnlockMemoryFileList() { FMemoryFileListSection.unlock(); }
  // Free every shared file of the list, last first (Reset).
  void FreePhysicalFiles();
  void FreeMemoryFiles();
  // Number of open files: in memory every listed one, on disk those with a handle (a closed
  // file kept for a later open is not counted).
  size_t GetFileCount(bool isMemory);
  // Closes every disk file kept after its last close.
  void DropClosedFiles();

  // The stem of the calling thread's temporary names: the decimal thread identifier, whole, so
  // that two threads running at once never pick the same name.
  static std::string TempNameStem();

  // --- Copies in the compressed copy stream (compressed_copy.h) ----------------------------

  // Creates ToName and copies the whole source into it; compression 0 copies the bytes as
  // they are, 1 to 9 writes the compressed stream.
  int32_t CopyToFile(TBaseFile& fromFile, int32_t fromHandle, int32_t progressStep,
                     const TCopyProgressCallback& callback, uint8_t compression,
                     const std::string& toName, bool toIsMemory);
  // Opens FromName exclusively and copies it into the target from the target's start,
  // decoding the stream when the source is compressed.
  int32_t CopyFromFile(TBaseFile& toFile, int32_t toHandle, int32_t progressStep,
                       const TCopyProgressCallback& callback, const std::string& fromName,
                       bool isMemory);
  // Copies the whole source into the target at the target's position.
  int32_t CopyToHandle(TBaseFile& fromFile, int32_t fromHandle, int32_t progressStep,
                       const TCopyProgressCallback& callback, uint8_t compression,
                       TBaseFile& toFile, int32_t toHandle);
  // Reads exactly TotalBytes of decoded data from the source's position into the target
  // from its start.
  int32_t CopyFromHandle(TBaseFile& toFile, int32_t toHandle, int32_t progressStep,
                         const TCopyProgressCallback& callback, int64_t totalBytes,
                         TBaseFile& fromFile, int32_t fromHandle);
  // Reads and discards exactly TotalBytes of decoded data from the source's position.
  int32_t SkipFromHandle(TBaseFile& fromFile, int32_t fromHandle, int64_t totalBytes);

  // --- Settings (see the constructor for the defaults) --------------------------------------

  bool FInitialized = false;
  bool FIsServer = false;

  std::string FSignature;
  TMD5Digest FSignatureDigest;

  std::string FDataExtension, FIndexExtension, FBlobExtension;
  std::string FDataBackupExtension, FIndexBackupExtension, FBlobBackupExtension;
  std::string FDataUpgradeExtension, FIndexUpgradeExtension, FBlobUpgradeExtension;
  std::string FDataTempExtension, FIndexTempExtension, FBlobTempExtension;
  bool FTempTablesInDataDirectory = false;

  int32_t FMaxDataBufferSize, FMaxDataBufferCount;
  int32_t FMaxIndexBufferSize, FMaxIndexBufferCount;
  int32_t FMaxBlobBufferSize, FMaxBlobBufferCount;
  // The bytes of changed blocks that one file of a transaction keeps in memory, beyond its
  // cache size, before it writes them early through the table's journal (buffered_file.h).
  int32_t FTransactionBufferSize = DEFAULT_TRANSACTION_BUFFER_SIZE;
  // The memory a verify or repair may take to hold every record's key of the indexes it
  // checks, gathered from each index's leaves in one walk (index_key_map.h); the indexes whose
  // keys do not fit in it are checked by a descent per record.
  int64_t FVerifyKeyMemory = DEFAULT_VERIFY_KEY_MEMORY;
  uint8_t FFilterIndexThreshhold;
  // Recently closed tables whose disk files the process keeps open, with their locks and share
  // modes given back, for a later open of the same files (physical_file.h); 0 keeps none.
  int32_t FClosedTableCacheSize = DEFAULT_CLOSED_TABLE_CACHE_SIZE;

  std::string FLockFileName;
  uint16_t FReadLockWaitTime, FReadLockRetries;
  uint16_t FWriteLockWaitTime, FWriteLockRetries;
  uint16_t FTransLockWaitTime, FTransLockRetries;
  uint16_t FMaxReadLockCount;

  std::string FDefaultEncryptionPassword;

  bool FLargeFileSupport = false;

  // --- Limits and lock layout, set by Initialize --------------------------------------------

  int64_t FMaximumFileSize = 0;
  int32_t FMaximumNumRecords = 0;
  int64_t FFileLockByte = 0, FFileLockRange = 0;
  int64_t FTransLockByte = 0, FTransLockRange = 0;
  int64_t FReadLockByte = 0, FReadLockRange = 0;
  int64_t FWriteLockByte = 0, FWriteLockRange = 0;
  int64_t FTransWriteLockRange = 0;
  int64_t FRecordLockByte = 0, FRecordLockRange = 0;
  int64_t FSemaphoreLockByte = 0, FSemaphoreLockRange = 0;

  // --- Errors (delegated to EngineErrors()) -------------------------------------------------

  [[noreturn]] void RaiseError(TErrorCode code, const TErrorArgs& args = {});
  void AssignErrorContexts(TErrorCode code, int32_t osErrorNumber, int32_t socketErrorNumber,
                           const TErrorArgs& args);
  void ClearErrorContexts();
  void LockErrorInformation();
  void UnlockErrorInformation();
  std::string GetErrorString(TErrorCode code);
  // The engine code of the calling thread's last OS failure, its native number kept pending
  // for the thread's next RaiseError (TEngineErrors::OSError).
  static TErrorCode OSError();
  static TErrorCode ConvertExceptionToCode(const std::exception& e);
  static std::string_view TranslateErrorConstant(TErrorCode code);
  static std::string_view TranslateRequestConstant(TRequestCode code);
  // True for the version bytes 0 to 6 of a table file header.
  static bool ValidVersion(uint8_t version);
  // "1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "4.00" for the bytes 0 to 6; else empty.
  static std::string_view VersionToStr(uint8_t version);

  // --- Encryption and compression hooks -----------------------------------------------------

  void SetCryptoInitCallback(TCryptoInitCallback handler);
  void SetEncryptBlockCallback(TCryptoBlockCallback handler);
  void SetDecryptBlockCallback(TCryptoBlockCallback handler);
  void SetCryptoResetCallback(TCryptoResetCallback handler);
  void SetCompressCallback(TCompressCallback handler);
  void SetDecompressCallback(TDecompressCallback handler);

  // The cipher state for a key; built in: Blowfish keyed with the key bytes, zero IV.
  std::unique_ptr<TCryptoState> CryptoInit(const void* key, int32_t keyLength);
  void EncryptBlock(TCryptoState& state, uint8_t* block);
  void DecryptBlock(TCryptoState& state, uint8_t* block);
  void CryptoReset(TCryptoState& state);

  // Encrypts (decrypts) bufferSize div 8 whole blocks from the start of the buffer, in place
  // and chained; the last bufferSize mod 8 bytes stay as they are. The chain restarts on
  // every exit, so each buffer can be decrypted alone.
  void Encrypt(TCryptoState& state, void* buffer, int32_t bufferSize);
  void Decrypt(TCryptoState& state, void* buffer, int32_t bufferSize);
  // Decrypts bufferSize div 8 blocks that lie inside a buffer that Decrypt would take whole,
  // giving the bytes that Decrypt gives there: Previous holds the 8 encrypted bytes just
  // before them, null for the blocks at the buffer's start. Only the built-in cipher's blocks
  // stand alone like this; with an installed cipher (whose state carries the chain) nothing is
  // done and the result is false (whatever the buffer: a call with no bytes tells which).
  bool DecryptPart(TCryptoState& state, void* buffer, int32_t bufferSize, const uint8_t* previous);
  // A function that decrypts a buffer's whole blocks as DecryptPart does at a buffer's start,
  // with a copy of the state's key: any thread may call it, for as long as it likes, whatever
  // becomes of the state. Empty with an installed cipher.
  std::function<void(uint8_t*, int32_t)> PartDecrypter(TCryptoState& state);

  // Compresses a buffer at level 0 to 9; any failure raises 15001 (NORVIK_COMPRESS).
  std::vector<uint8_t> Compress(const void* inBuffer, int32_t inSize, uint8_t level);
  // Decompresses a buffer whose output may not exceed maxOutSize bytes (callers pass the
  // largest size they can accept); any failure, an oversized result included, raises 15002
  // (NORVIK_UNCOMPRESS).
  std::vector<uint8_t> Decompress(const void* inBuffer, int32_t inSize, int32_t maxOutSize);

  // --- Locales (engine/storage/data_locale.h) -----------------------------------------------

  void PopulateLocales() { FLocaleList.PopulateLocales(); }
  void FreeLocales() { FLocaleList.FreeLocales(); }
  bool IsValidLocale(int32_t localeID) const { return TDataLocaleList::IsValidLocale(localeID); }
  bool IsValidLocaleConstant(std::string_view name) const {
    return FLocaleList.IsValidLocaleConstant(name);
  }
  int32_t ConvertLocaleConstantToID(std::string_view name) const {
    return FLocaleList.ConvertLocaleConstantToID(name);
  }
  std::string ConvertIDToLocaleConstant(int32_t localeID) const {
    return FLocaleList.ConvertIDToLocaleConstant(localeID);
  }
  const TCharMap& GetLocaleCharMap(int32_t localeID) const {
    return FLocaleList.GetLocaleCharMap(localeID);
  }
  void GetLocaleNames(std::vector<TLocaleName>& list) const { FLocaleList.GetLocaleNames(list); }
  void LockLocaleSettings() { FLocaleList.LockLocaleSettings(); }
  void UnlockLocaleSettings() { FLocaleList.UnlockLocaleSettings(); }
  void GetDefaultLocaleSettings(int32_t localeID, TLocaleSettings& settings) const {
    TDataLocaleList::GetDefaultLocaleSettings(localeID, settings);
  }
  void GetLocaleSettings(TLocaleSettings& settings) const {
    TDataLocaleList::GetLocaleSettings(settings);
  }
  void SetLocaleSettings(const TLocaleSettings& settings) {
    TDataLocaleList::SetLocaleSettings(settings);
  }

  TDataLocaleList FLocaleList;

  // --- Text-index word lists ---------------------------------------------------------------

  void SetTextIndexFilterCallback(TTextIndexFilterCallback handler);
  void SetTextIndexTokenFilterCallback(TTextIndexTokenFilterCallback handler);

  // Appends the 22 default stop words ("A", "AN", "AND", ... "WILL") to stopWords and sets the
  // two sets to the default space and include characters.
  static void GetDefaultTextIndexParams(TLocaleStringList& stopWords, TCharSet& spaceChars,
                                        TCharSet& includeChars);
  // Codes 1 to 32 and * + , - . / : ; < = > \ `.
  static TCharSet GetDefaultTextIndexSpaceChars();
  // A-Z, a-z, 0-9, "_" and the codes 128 to 254.
  static TCharSet GetDefaultTextIndexIncludeChars();

  // The text of a field to be indexed: with a filter handler, the handler's rewrite of input
  // (kept in `filtered`); without one, or when the handler throws, input itself.
  std::string_view TextIndexFilter(const std::string& tableName, const std::string& fieldName,
                                   std::string_view input, std::string& filtered);
  // Whether a word goes into the word list: the token filter's answer; true without one or
  // when the handler throws.
  bool TextIndexTokenFilter(const std::string& tableName, const std::string& fieldName,
                            const std::string& token);

  // Cuts text into words and fills wordList (cleared first) with each word that the token
  // filter lets in: a word is a run of characters that are not space characters, of which
  // only the include characters are kept, and at most TEXT_WORD_SIZE of them. With
  // occurrences, each entry's value counts the word (at most 65535); otherwise it is the
  // 0-based position of the word's first occurrence. With partialWords, "*" belongs to
  // words (for wildcard searches).
  void BuildWordList(const std::string& tableName, const std::string& fieldName,
                     std::string_view text, TLocaleStringList& wordList, const TCharSet& spaceChars,
                     const TCharSet& includeChars, bool occurrences, bool partialWords);

  // --- Triggers and record errors -------------------------------------------------------------

  void SetTriggerCallback(TTriggerCallback handler);
  void SetErrorCallback(TErrorCallback handler);
  // Whether a trigger handler is installed: every record write asks, twice.
  bool HasTrigger() const { return static_cast<bool>(FTrigger); }

  // Runs the trigger handler, when one is installed, with the session marked as inside the
  // engine for the call (the mark is restored on every exit). Exceptions of the handler pass.
  void Trigger(uint8_t triggerType, TDataSession* session, TDataDirectory* directory,
               TDataCursor* cursor, int32_t recordNumber, uint8_t* newRecord, uint8_t* oldRecord);
  // The same for the error handler, which sets Response; without a handler Response stays as
  // the caller set it.
  void Error(uint8_t errorType, TDataSession* session, TDataDirectory* directory,
             TDataCursor* cursor, int32_t recordNumber, uint8_t* recordBuffer,
             const std::exception& exception, uint8_t& response);

  // --- Custom functions ---------------------------------------------------------------------

  void SetCustomFunctionCallback(TCustomFunctionCallback handler);
  void SetGetCustomFunctionsCallback(TGetCustomFunctionsCallback handler);

  // Loads the definitions through the get-functions handler (nothing without one).
  void GetFunctions();
  // Frees the loaded definitions.
  void FreeFunctions();
  uint16_t GetFunctionCount() const { return static_cast<uint16_t>(FFunctionDefinitions.size()); }
  // The definition at a 1-based position; null for 0 or a position above the count.
  const TFunctionDefinition* GetFunctionDefinitionByPos(uint16_t position) const;
  const TFunctionDefinition* GetFunctionDefinitionByName(std::string_view name) const override;
  std::optional<std::vector<uint8_t>> CustomFunction(
      std::string_view functionName, uint16_t paramCount, const TFieldDefinition* paramDefinitions,
      const uint8_t* paramValues, uint8_t& resultType, uint8_t& resultSubType) override;

  // --- Database server -----------------------------------------------------------------------
  //
  // When the engine runs as a database server (FIsServer) it owns the server object in
  // FServer (made by the remote-access layer when the engine starts as a server; freed first
  // by Reset). The administration, listener, fact and session operations below are the
  // remote-access layer's (engine/remote/data_engine_server.cpp). Without a server each of
  // them raises 11308 with the reason ("The engine does not run as a database server"),
  // rather than doing nothing; every failure of the configuration carries the server's name
  // as its remote name.

  std::shared_ptr<TDataServer> FServer;
  // Keys this process derived from passwords (a client's connection keys): in memory only,
  // wiped by Reset and when the engine goes.
  TDerivedKeyCache FDerivedKeys;

  void GetServerUserNames(std::vector<std::string>& list);
  // The password never comes back: UserPassword is empty.
  void GetServerUser(const std::string& userName, std::string& userPassword,
                     std::string& userDescription, bool& isAdministrator, uint16_t& maxConnections);
  void AddServerUser(const std::string& userName, const std::string& userPassword,
                     const std::string& userDescription, bool isAdministrator,
                     uint16_t maxConnections);
  void ModifyServerUser(const std::string& userName, const std::string& userPassword,
                        const std::string& userDescription, bool isAdministrator,
                        uint16_t maxConnections);
  void ModifyServerUserPassword(const std::string& userName, const std::string& userPassword);
  void DeleteServerUser(const std::string& userName);
  void GetServerDatabaseNames(std::vector<std::string>& list);
  void GetServerDatabase(const std::string& databaseName, std::string& databaseDescription,
                         std::string& serverPath);
  void AddServerDatabase(const std::string& databaseName, const std::string& databaseDescription,
                         const std::string& serverPath);
  void ModifyServerDatabase(const std::string& databaseName, const std::string& databaseDescription,
                            const std::string& serverPath);
  void DeleteServerDatabase(const std::string& databaseName);
  void GetServerDatabaseUserNames(const std::string& databaseName, std::vector<std::string>& list);
  void GetServerDatabaseUser(const std::string& databaseName, const std::string& authorizedUser,
                             int32_t& rights);
  void AddServerDatabaseUser(const std::string& databaseName, const std::string& authorizedUser,
                             int32_t rights);
  void ModifyServerDatabaseUser(const std::string& databaseName, const std::string& authorizedUser,
                                int32_t rights);
  void DeleteServerDatabaseUser(const std::string& databaseName, const std::string& authorizedUser);
  void GetServerProcedureNames(std::vector<std::string>& list);
  void GetServerProcedure(const std::string& procedureName, std::string& procedureDescription);
  void AddServerProcedure(const std::string& procedureName,
                          const std::string& procedureDescription);
  void ModifyServerProcedure(const std::string& procedureName,
                             const std::string& procedureDescription);
  void DeleteServerProcedure(const std::string& procedureName);
  void GetServerProcedureUserNames(const std::string& procedureName,
                                   std::vector<std::string>& list);
  void GetServerProcedureUser(const std::string& procedureName, const std::string& authorizedUser,
                              int32_t& rights);
  void AddServerProcedureUser(const std::string& procedureName, const std::string& authorizedUser,
                              int32_t rights);
  void ModifyServerProcedureUser(const std::string& procedureName,
                                 const std::string& authorizedUser, int32_t rights);
  void DeleteServerProcedureUser(const std::string& procedureName,
                                 const std::string& authorizedUser);
  void GetServerEventNames(std::vector<std::string>& list);
  // Event's name is the one asked for; its day of month and day of week are 1-based.
  void GetServerEvent(const std::string& eventName, TConfigEvent& event);
  // The event's last run is not taken.
  void AddServerEvent(const TConfigEvent& event);
  void ModifyServerEvent(const TConfigEvent& event);
  void DeleteServerEvent(const std::string& eventName);
  // The settings and the two address lists (the named lists stay empty).
  void GetServerConfig(TConfigurationData& config);
  // A connect time-out below 60 seconds is taken as 60; the dead-session timer restarts with
  // the new interval.
  void ModifyServerConfig(const TConfigurationData& config);

  void StartAdminServer();
  void StopAdminServer();
  void StartMainServer();
  void StopMainServer();
  double GetServerUTCDateTime();
  // Whole seconds since the main server started; -1 while it is stopped.
  int64_t GetServerUpTime();
  double GetServerMemoryUsage();
  int32_t GetServerSessionCount();
  int32_t GetServerConnectedSessionCount();
  // The session at 1-based position SessionNum in order of creation; false when there is none.
  bool GetServerSessionInfo(int32_t sessionNum, TServerSessionInfo& info);
  bool DisconnectServerSession(uint32_t sessionID);
  bool RemoveServerSession(uint32_t sessionID);

  // --- Database server events ---------------------------------------------------------------
  //
  // The server calls these on its own threads (connections, the log's writer, scheduled
  // events). Each calls its handler only when the engine runs as a server and a handler is
  // set; the handlers are kept under their own lock, so they may be set while the server runs
  // (a call already under way finishes with the handler it took).

  void SetServerStartCallback(TServerNotifyCallback handler);
  void SetServerStopCallback(TServerNotifyCallback handler);
  void SetServerLogEventCallback(TServerLogEventCallback handler);
  void SetServerLogCountCallback(TServerLogCountCallback handler);
  void SetServerLogRecordCallback(TServerLogRecordCallback handler);
  void SetServerConnectCallback(TServerConnectCallback handler);
  void SetServerReconnectCallback(TServerReconnectCallback handler);
  void SetServerLoginCallback(TServerLoginCallback handler);
  void SetServerLogoutCallback(TServerLogoutCallback handler);
  void SetServerDisconnectCallback(TServerDisconnectCallback handler);
  void SetServerScheduledEventCallback(TServerScheduledEventCallback handler);
  void SetServerProcedureCallback(TServerProcedureCallback handler);

  void ServerStart();
  void ServerStop();
  // The handler gets its own copy of the record (engine/remote/data_engine_server.cpp).
  void LogServerEvent(const TDataLogRecord& record);
  // 0 without a handler.
  int32_t GetServerLogCount();
  // An empty record unless the handler fills it (engine/remote/data_engine_server.cpp).
  TDataLogRecord GetServerLogRecord(int32_t number);
  // The user data the handler gives (none without one), kept with the server session.
  TServerUserData ServerConnect(bool isEncrypted, const std::string& address);
  void ServerReconnect(bool isEncrypted, const std::string& address,
                       const TServerUserData& userData);
  void ServerLogin(const std::string& userName, const TServerUserData& userData);
  void ServerLogout(TServerUserData& userData);
  void ServerDisconnect(const TServerUserData& userData, const std::string& lastAddress);
  // Completed as the handler leaves it (unchanged without one).
  void ServerScheduledEvent(const std::string& eventName, bool& completed);
  // Result starts empty. The handler runs with the session marked as inside the engine; the
  // mark is cleared on every exit, and the handler's exception passes to the caller.
  void ServerProcedure(TDataSession& session, const std::string& procedureName,
                       const TNativeParamBuffer& input, TNativeParamBuffer& result);

 private:
  void SetLockLayout();
  // The server, or 11308 for an engine that does not run as one.
  TDataServer& Server();
  // A copy of a server event handler, taken under FServerCallbackSection.
  template <typename T>
  T ServerHandler(const T& field) {
    std::lock_guard<std::mutex> guard(FServerCallbackSection);
    return FIsServer ? field : T{};
  }
  template <typename T>
  void SetServerHandler(T& field, T handler) {
    std::lock_guard<std::mutex> guard(FServerCallbackSection);
    field = std::move(handler);
  }

  using TFileList = std::vector<std::unique_ptr<TBaseFile>>;
  TFileList& FileList(bool isMemory) { return isMemory ? FMemoryFileList : FPhysicalFileList; }
  TCriticalSection& FileListSection(bool isMemory) {
    return isMemory ? FMemoryFileListSection : FPhysicalFileListSection;
  }
  // A kept closed file of the name (see FClosedTableCacheSize) is closed and unlisted, so that
  // a creation, rename or delete of this process meets no file of its own.
  void DropClosedFile(const std::string& name);
  void ForgetClosedFile(const TBaseFile* file);
  bool InUseOrMemory(size_t position, bool isMemory);
  // Reads the compressed copy stream (or plain data) from the source's position: exactly
  // TotalBytes of decoded data, or with WholeFile up to the end of the source; into the target
  // from its start (whose end is then set there), or nowhere (a skip).
  int32_t DecodeStream(TBaseFile& fromFile, int32_t fromHandle, TBaseFile* toFile, int32_t toHandle,
                       int64_t totalBytes, bool wholeFile, int32_t progressStep,
                       const TCopyProgressCallback& callback);

  TCriticalSection FDataSessionSection;
  std::vector<std::unique_ptr<TDataSession>> FDataSessionList;

  TCriticalSection FPhysicalFileListSection;
  TCriticalSection FMemoryFileListSection;
  TFileList FPhysicalFileList;
  TFileList FMemoryFileList;
  // The kept closed disk files, oldest first (under FPhysicalFileListSection).
  std::vector<TBaseFile*> FClosedFiles;

  TCryptoInitCallback FCryptoInit;
  TCryptoBlockCallback FEncryptBlock;
  TCryptoBlockCallback FDecryptBlock;
  TCryptoResetCallback FCryptoReset;
  TCompressCallback FCompress;
  TDecompressCallback FDecompress;
  TTextIndexFilterCallback FTextIndexFilter;
  TTextIndexTokenFilterCallback FTextIndexTokenFilter;
  TCustomFunctionCallback FCustomFunction;
  TGetCustomFunctionsCallback FGetCustomFunctions;
  TTriggerCallback FTrigger;
  TErrorCallback FError;

  std::vector<TFunctionDefinition> FFunctionDefinitions;
  // Upper-cased name -> 0-based position of its first definition.
  std::unordered_map<std::string, size_t> FFunctionsByName;

  std::mutex FRandomSection;
  std::mt19937 FRandom;

  std::mutex FServerCallbackSection;
  TServerNotifyCallback FServerStartCallback;
  TServerNotifyCallback FServerStopCallback;
  TServerLogEventCallback FServerLogEventCallback;
  TServerLogCountCallback FServerLogCountCallback;
  TServerLogRecordCallback FServerLogRecordCallback;
  TServerConnectCallback FServerConnectCallback;
  TServerReconnectCallback FServerReconnectCallback;
  TServerLoginCallback FServerLoginCallback;
  TServerLogoutCallback FServerLogoutCallback;
  TServerDisconnectCallback FServerDisconnectCallback;
  TServerScheduledEventCallback FServerScheduledEventCallback;
  TServerProcedureCallback FServerProcedureCallback;
};

}  // namespace norvik
