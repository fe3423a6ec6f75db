/*
 * Keeps a server's users, databases, procedures, events and settings in memory, answers connection
 * and rights checks from them, and saves edits to an encoded file. FData is what gets saved;
 * FCurConnections and FRunsInProgress hold live counts and run marks that stay in memory. Methods
 * take FSection, which is recursive because they call one another, while helpers such as FindUser,
 * RightsOf, SortData and Changed rely on the caller's lock. The named lists must stay sorted and
 * free of duplicates for the binary searches, so data loaded whole passes through SortData. A
 * successful edit ends in Changed, which tries to save at once.
 */
#include "engine/remote/server_configuration.h"

#include <algorithm>
#include <cstring>

#include "engine/library/date_time.h"
#include "engine/library/locale_collation.h"
#include "engine/library/os_errors.h"
#include "engine/library/os_files.h"
#include "engine/library/os_info.h"
#include "engine/library/password_hash.h"
#include "engine/library/path_helpers.h"
#include "engine/library/wildcard_match.h"
#include "engine/remote/event_schedule.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/md5.h"

namespace norvik {
namespace {

constexpr std::string_view kFileExtension = ".scf";
constexpr std::string_view kBackupExtension = ".scb";

// The one comparison behind sorting, searching and duplicate checks. A search that compared names
// differently from the sort would miss items that are present.
int CompareNames(std::string_view a, std::string_view b) {
  return OSCompareStrings(0, a, b, 0, true);
}

// The NameOf overloads give the list templates below their key, so a new kind of list item needs
// only an overload here to be sorted, found, inserted and erased.
const std::string& NameOf(const TConfigUser& item) {
  return item.Name;
}
const std::string& NameOf(const TConfigDatabase& item) {
  return item.Name;
}
const std::string& NameOf(const TConfigProcedure& item) {
  return item.Name;
}
const std::string& NameOf(const TConfigEvent& item) {
  return item.Name;
}
// Entries of a rights list are keyed by their pattern, so a list can hold a given pattern only
// once.
const std::string& NameOf(const TConfigAuthorizedUser& item) {
  return item.Pattern;
}

// Has the argument order std::lower_bound wants: the list's item on the left, the sought name on
// the right.
template <typename T>
bool NameBefore(const T& item, const std::string& name) {
  return CompareNames(NameOf(item), name) < 0;
}

// The item named Name (case ignored) of a sorted list, or null.
template <typename T>
T* Find(std::vector<T>& list, const std::string& name) {
  // lower_bound stops at the first item not before the name, which may be a later name, hence the
  // second comparison. The pointer goes into the vector, so it is valid only until the list is
  // changed and should not outlive the lock.
  const auto at = std::lower_bound(list.begin(), list.end(), name, NameBefore<T>);
  return at != list.end() && CompareNames(NameOf(*at), name) == 0 ? &*at : nullptr;
}

// The cast only lets the search above serve both cases: it changes nothing, and the result goes
// back to the caller as const.
template <typename T>
const T* Find(const std::vector<T>& list, const std::string& name) {
  return Find(const_cast<std::vector<T>&>(list), name);
}

// Inserts Item at its sorted place; false when its name is present.
template <typename T>
bool Insert(std::vector<T>& list, T item) {
  // An equal name, if present, can only be at this position. With Ann, Bob and Dan in the list,
  // Carl lands on Dan, differs from it and goes in before it; BOB lands on Bob and is refused.
  const auto at = std::lower_bound(list.begin(), list.end(), NameOf(item), NameBefore<T>);
  if (at != list.end() && CompareNames(NameOf(*at), NameOf(item)) == 0) return false;
  // Moves the later items and may reallocate, so pointers from an earlier Find into this list are
  // no longer valid.
  list.insert(at, std::move(item));
  return true;
}

// Removes the item of the name and keeps the others in order; false when there is none.
template <typename T>
bool Erase(std::vector<T>& list, const std::string& name) {
  const T* item = Find(list, name);
  if (!item) return false;
  // Find gives a pointer, and its distance from data() is the index that turns it into an
  // iterator.
  list.erase(list.begin() + (item - list.data()));
  return true;
}

// Sorts by name; of equal names the first stays.
template <typename T>
void SortUnique(std::vector<T>& list) {
  // The sort must be stable, or which of two equal names comes first would be left to chance. Bob,
  // Ann, BOB becomes Ann, Bob, BOB, and the step below then drops BOB.
  std::stable_sort(list.begin(), list.end(),
                   [](const T& a, const T& b) { return CompareNames(NameOf(a), NameOf(b)) < 0; });
  // std::unique only compares neighbours, so it depends on the sort above; it moves the kept items
  // forward and erase cuts off the rest.
  list.erase(
      std::unique(list.begin(), list.end(),
                  [](const T& a, const T& b) { return CompareNames(NameOf(a), NameOf(b)) == 0; }),
      list.end());
}

// Copies the names in list order, so the result can be used after the lock is released.
template <typename T>
std::vector<std::string> Names(const std::vector<T>& list) {
  std::vector<std::string> names;
  names.reserve(list.size());
  for (const T& item : list) names.push_back(NameOf(item));
  return names;
}

// False for an empty pattern list, which is what makes an empty list of authorized addresses admit
// nobody.
bool MatchesAny(std::string_view value, const std::vector<std::string>& patterns) {
  return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& pattern) {
    return MatchString(value, pattern, false, "", false);
  });
}

// A relative path is taken from the process's current directory at the time of the call. An empty
// path is returned as it is, not turned into the current directory.
std::string AbsolutePath(const std::string& path) {
  if (path.empty() || IsPathSeparator(path[0])) return path;
  return AddBS(OSGetCurrentDirectory()) + path;
}

// Whether the directory of a database path exists or could be made.
bool DirectoryUsable(const std::string& dataPath) {
  // An empty path passes without touching the disk. Any other path is created when missing, so
  // asking the question can leave new directories behind.
  return dataPath.empty() || OSForceDirectories(AbsolutePath(dataPath));
}

// Reads the error of the last system call, so it must be called before another call can replace
// that error.
std::string ErrorText() {
  return std::strerror(OSLastError());
}

// Reads all of the file or reports failure; Bytes may already have been resized when it returns
// false. An empty file reads successfully as no bytes.
bool ReadWholeFile(const std::string& name, std::vector<uint8_t>& bytes) {
  const int32_t handle = OSFileOpen(name, true, false, false, false);
  if (handle == OS_INVALID_HANDLE) return false;
  const int64_t size = OSFileSeek(handle, 0, OS_SEEK_END);
  // The size comes from seeking to the end, so the position must go back to the start before
  // reading. The upper limit is there because OSFileRead is given a 32-bit count.
  bool read = size >= 0 && size <= INT32_MAX && OSFileSeek(handle, 0, OS_SEEK_BEGINNING) == 0;
  if (read) {
    bytes.resize(static_cast<size_t>(size));
    // A short read counts as a failure, so a partly read file is never handed on as whole.
    read = OSFileRead(handle, bytes.data(), static_cast<int32_t>(size)) == size;
  }
  OSFileClose(handle);
  return read;
}

// Writes Bytes to a new private file of the name (a leftover of the name is removed first)
// and forces it to the device.
void WriteNewFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  // The result is ignored because normally there is no leftover to delete; if one could not be
  // removed, the creation below is where it shows.
  OSFileDelete(name);
  const int32_t handle = OSFileCreateNew(name, true, false);
  if (handle == OS_INVALID_HANDLE) {
    throw EConfigurationError("'" + name + "' cannot be made: " + ErrorText());
  }
  // The flush is tried only after a complete write, and either one failing counts as not written.
  const bool written = OSFileWrite(handle, bytes.data(), static_cast<int32_t>(bytes.size())) ==
                           static_cast<int32_t>(bytes.size()) &&
                       OSFileFlush(handle);
  // The text is taken before the handle is closed, since closing may replace the last system
  // error.
  const std::string failure = written ? "" : ErrorText();
  OSFileClose(handle);
  if (!written) throw EConfigurationError("'" + name + "' cannot be written: " + failure);
}

// Written must already be complete and flushed, as WriteNewFile leaves it, because from here on
// its content stands under the final name.
void PutInPlace(const std::string& written, const std::string& name) {
  if (!OSFileReplace(written, name)) {
    throw EConfigurationError("'" + name + "' cannot be replaced: " + ErrorText());
  }
}

}  // namespace

// Reads no file: ReadFromFile or CreateFile has to supply the data. Until then only the temporary
// directory is set, to the system's own.
TConfiguration::TConfiguration(const std::string& fileName, const std::string& password,
                               TLogFailure logFailure, uint32_t passwordIterations)
    : FFileName(EnsureFileExt(fileName, kFileExtension, kFileExtension)),
      FLogFailure(std::move(logFailure)),
      FPasswordIterations(passwordIterations) {
  // The cipher key is made from the password's MD5 digest, so a file saved under one password has
  // to be opened with the same one. Without a password FKey stays unset.
  if (!password.empty()) {
    const TMD5Digest digest = MD5String(password);
    FKey = DataEngine().CryptoInit(digest.v.data(), static_cast<int32_t>(digest.v.size()));
  }
  FData.TemporaryDirectory = OSGetTempDirectory();
}

TConfiguration::~TConfiguration() = default;

// Worked out from the configuration file's name on each call, so the two names cannot drift apart.
std::string TConfiguration::GetBackupFileName() const {
  return EnsureFileExt(FFileName, kFileExtension, kBackupExtension);
}

// --- The file -----------------------------------------------------------------------------------

void TConfiguration::ReadFromFile() {
  // Replaces everything in FData with the file's content, or throws and leaves FData as it was.
  // The error texts name the backup, but it is never loaded from here; restoring it is left to the
  // operator.
  std::lock_guard<std::recursive_mutex> guard(FSection);
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(FFileName, bytes)) {
    throw EConfigurationError("The server configuration file '" + FFileName + "' cannot be read (" +
                              ErrorText() + "); make one with --init, or restore its backup '" +
                              GetBackupFileName() + "'");
  }
  // Decoding goes into a local, so a damaged file cannot leave FData half replaced.
  TDecodedConfiguration decoded;
  try {
    decoded = DecodeConfigurationFile(bytes, FKey.get());
  } catch (const EConfigurationError& e) {
    throw EConfigurationError(
        "The server configuration file '" + FFileName + "' is damaged: " + e.what() +
        "; restore its last good copy from the backup '" + GetBackupFileName() + "'");
  }
  FData = std::move(decoded.Data);
  // The file's order is not relied on. If it holds two items of one name, the first is kept and
  // the other is gone from the file too at the next save.
  SortData();
  FIsDirty = false;
  // A file may hold passwords in plain text. They are hashed here and saved at once, so the plain
  // text does not wait in the file for the next edit. Entries that are already hashes are skipped,
  // since hashing them again would make them useless for login.
  if (decoded.HasPlainPasswords) {
    for (TConfigUser& user : FData.Users) {
      if (!IsPasswordHash(user.Password))
        user.Password = HashPassword(user.Password, FPasswordIterations);
    }
    Changed();
  }
}

// Makes the first file and refuses to replace an existing one, which could hold a working
// configuration. Unlike the editing methods it throws when the save fails.
void TConfiguration::CreateFile(const TConfigurationData& data) {
  std::lock_guard<std::recursive_mutex> guard(FSection);
  if (OSFileExists(FFileName)) {
    throw EConfigurationError("The server configuration file '" + FFileName + "' exists already");
  }
  FData = data;
  SortData();
  // WriteToFile returns at once when nothing is marked as changed, so without this no file would
  // be made.
  FIsDirty = true;
  if (!WriteToFile()) {
    throw EConfigurationError("The server configuration file cannot be written: " + FSaveFailure);
  }
}

// Saves FData if it has unsaved changes. Failures are caught here and give false, with FIsDirty
// still set, so the next change or call tries again with the current data.
bool TConfiguration::WriteToFile() {
  std::lock_guard<std::recursive_mutex> guard(FSection);
  if (!FIsDirty) return true;
  try {
    const std::vector<uint8_t> bytes = EncodeConfigurationFile(FData, FKey.get());
    // The result is thrown away; the call is made for its exception. Data that would not decode
    // again stops the save before any file is touched.
    DecodeConfigurationFile(bytes, FKey.get());  // what is written reads back
    const std::string fresh = FFileName + ".new";
    // The new content is written in full beside the present file, as server.scf.new for
    // server.scf, before the backup or the present file is replaced. A full disk therefore fails
    // here with both still in place.
    WriteNewFile(fresh, bytes);
    // The present file becomes the backup, unless it is damaged: the backup is the last good
    // configuration.
    std::vector<uint8_t> present;
    // When there is no present file, as on first creation, the backup step is skipped.
    if (ReadWholeFile(FFileName, present)) {
      bool good = true;
      try {
        // The present file is decoded with the current key just to test it. If it fails, the older
        // backup is kept, because overwriting it would lose the last copy that can be read.
        DecodeConfigurationFile(present, FKey.get());
      } catch (const EConfigurationError&) {
        good = false;
      }
      if (good) {
        const std::string backup = GetBackupFileName();
        WriteNewFile(backup + ".new", present);
        // The backup goes in before the present file is replaced. A stop between the two steps
        // leaves the old configuration under both names, not under neither.
        PutInPlace(backup + ".new", backup);
      }
    }
    PutInPlace(fresh, FFileName);
    // Replacing a file changes its directory entry, which flushing the file's own content does not
    // cover, so the directory is synced as well.
    OSSyncDirectory(std::string(ExtractFilePath(FFileName)));
    // Cleared only after every step has succeeded; clearing it earlier would make a failed save
    // look finished and stop the retry.
    FIsDirty = false;
    return true;
  } catch (const std::exception& e) {
    if (FLogFailure)
      FLogFailure(std::string("Server could not save configuration file to disk - ") + e.what());
    return false;
  }
}

// Called by each edit of FData under the caller's lock. The result of the save is dropped on
// purpose of the interface: an edit returns true once it is in memory, even if the disk refused
// it, and the dirty mark carries it to the next save.
void TConfiguration::Changed() {
  FIsDirty = true;
  WriteToFile();
}

// Restores the order and uniqueness that Find, Insert and Erase need after FData has been replaced
// whole. The inner user lists are searched the same way, so they are sorted too.
void TConfiguration::SortData() {
  SortUnique(FData.Users);
  SortUnique(FData.Databases);
  SortUnique(FData.Procedures);
  SortUnique(FData.Events);
  for (TConfigDatabase& database : FData.Databases) SortUnique(database.Users);
  for (TConfigProcedure& procedure : FData.Procedures) SortUnique(procedure.Users);
}

// Falls back to the system's temporary directory when the configured one is missing and cannot be
// made. The fallback is not marked as a change, so it causes no save by itself.
void TConfiguration::CheckTemporaryDirectory() {
  std::lock_guard<std::recursive_mutex> guard(FSection);
  if (!OSForceDirectories(FData.TemporaryDirectory))
    FData.TemporaryDirectory = OSGetTempDirectory();
}

// --- Connection checks --------------------------------------------------------------------------

bool TConfiguration::CheckIPAddress(std::string_view address) const {
  // An address must match an authorized pattern and no blocked one, so blocking wins when both
  // match. With no authorized patterns every address is refused.
  std::lock_guard<std::recursive_mutex> guard(FSection);
  return MatchesAny(address, FData.AuthorizedAddresses) &&
         !MatchesAny(address, FData.BlockedAddresses);
}

// Takes no lock, and the pointer goes into FData.Users: hold FSection for as long as the result is
// used.
const TConfigUser* TConfiguration::FindUser(const std::string& userName) const {
  return Find(FData.Users, userName);
}

TConfigUser* TConfiguration::FindUser(const std::string& userName) {
  return Find(FData.Users, userName);
}

bool TConfiguration::LoginUser(const std::string& userName, const std::string& password) const {
  std::lock_guard<std::recursive_mutex> guard(FSection);
  const TConfigUser* user = FindUser(userName);
  return user && VerifyPassword(password, user->Password);
}

// Counts a connection as well as checking it, so each true must be paired with one DisconnectUser.
// With a limit of 2 and one connection open, 1 + 1 is not above 2 and the count becomes 2; the
// next call finds 3 above 2 and is refused. A limit of 0 refuses every connection.
bool TConfiguration::CheckUserMaxConnections(const std::string& userName) {
  std::lock_guard<std::recursive_mutex> guard(FSection);
  const TConfigUser* user = FindUser(userName);
  if (!user) return false;
  // Keyed by the stored spelling, not the caller's, so ann and Ann share one count. A user's first
  // use creates the entry at 0.
  uint16_t& current = FCurConnections[user->Name];
  if (current + 1 > user->MaxConnections) return false;
  ++current;
  return true;
}

void TConfiguration::DisconnectUser(const std::string& userName) {
  std::lock_guard<std::recursive_mutex> guard(FSection);
  const TConfigUser* user = FindUser(userName);
  if (!user) return;
  uint16_t& current = FCurConnections[user->Name];
  // The count is unsigned, so going below 0 would wrap to 65535 and lock the user out.
  if (current > 0) --current;
}

bool TConfiguration::CheckForAdministrator(const std::string& userName) const {
  std::lock_guard<std::recursive_mutex> guard(FSection);
  const TConfigUser* user = FindUser(userName);
  return user && user->Administrator;
}

bool TConfiguration::HasAdministrator() const {
  std::lock_guard<std::recursive_mutex> guard(FSection);
  return std::any_of(FData.Users.begin(), FData.Users.end(),
                     [](const TConfigUser& user) { return user.Administrator; });
}

// The first matching entry in sorted pattern order decides, and rights are not combined. If two
// entries match with rights 1 and 3 and the first sorts earlier, the result is 1. No match gives
// 0.
int32_t TConfiguration::RightsOf(const std::vector<TConfigAuthorizedUser>& users,
                                 const std::string& userName) const {
  for (const TConfigAuthorizedUser& entry : users) {
    if (MatchString(userName, entry.Pattern, false, "", false)) return entry.Rights;
  }
  return 0;
}

// Needs the lowest bit of the user's rights: 7 passes, 6 does not. DataPath is set only on
// success, and is made absolute here because the stored path may be relative.
bool TConfiguration::CheckForDatabase(const std::string& userName, const std::string& databaseName,
                                      std::string& dataPath) const {
  std::lock_guard<std::recursive_mutex> guard(FSection);
  const TConfigDatabase* database = Find(FData.Databases, databaseName);
  if (!database || (GetDatabaseRights(userName, databaseName) & 1) == 0) return false;
  dataPath = AbsolutePath(database->Path);
  return true;
}

int32_t TConfiguration::GetDatabaseRights(const std::string& userName,
                                          const std::string& databaseName) const {
  std::lock_guard<std::recursive_mutex> guard(FSection);
  // Decided before the database is looked up, so an administrator gets these rights even for a
  // name that does not exist. Callers that need the database to exist must check that themselves,
  // as CheckForDatabase does.
  if (CheckForAdministrator(userName)) return ADMINISTRATOR_RIGHTS;
  const TConfigDatabase* database = Find(FData.Databases, databaseName);
  return database ? RightsOf(database->Users, userName) : 0;
}

bool TConfiguration::CheckForProcedure(const std::string& userName,
                                       const std::string& procedureName) const {
  std::lock_guard<std::recursive_mutex> guard(FSection);
  const TConfigProcedure* procedure = Find(FData.Procedures, procedureName);
  // An unknown procedure is refused even to an administrator, who otherwise needs no entry in its
  // user list.
  return procedure && (CheckForAdministrator(userName) ||
                       (RightsOf(procedure->Users, userName) & PROCEDURE_EXECUTE_RIGHT) != 0);
}

// --- Lists --------------------------------------------------------------------------------------

std::vector<std::string> TConfiguration::GetUserList() const {
  // This and the next three lists are sorted copies made under the lock, so later edits do not
  // show in them.
  std::lock_guard<std::recursive_mutex> guard(FSection);
  return Names(FData.Users);
}

std::vector<std::string> TConfiguration::GetAllDatabaseList() const {
  std::lock_guard<std::recursive_mutex> guard(FSection);
  return Names(FData.Databases);
}

std::vector<std::string> TConfiguration::GetAllProcedureList() const {
  std::lock_guard<std::recursive_mutex> guard(FSection);
  return Names(FData.Procedures);
}

std::vector<std::string> TConfiguration::GetEventList() const {
  std::lock_guard<std::recursive_mutex> guard(FSection);
  return Names(FData.Events);
}

// Despite its name, checkForAdmin turns on the filter by the user's rights. When it is false every
// database is listed and userName is not used.
std::vector<std::string> TConfiguration::GetDatabaseList(const std::string& userName,
                                                         bool checkForAdmin) const {
  std::lock_guard<std::recursive_mutex> guard(FSection);
  std::vector<std::string> names;
  for (const TConfigDatabase& database : FData.Databases) {
    if (!checkForAdmin || (GetDatabaseRights(userName, database.Name) & 1) != 0) {
      names.push_back(database.Name);
    }
  }
  return names;
}

std::vector<std::string> TConfiguration::GetProcedureList(const std::string& userName,
                                                          bool checkForAdmin) const {
  std::lock_guard<std::recursive_mutex> guard(FSection);
  std::vector<std::string> names;
  for (const TConfigProcedure& procedure : FData.Procedures) {
    // Uses the same test as running the procedure, so a filtered list shows just what the user may
    // execute.
    if (!checkForAdmin || CheckForProcedure(userName, procedure.Name)) {
      names.push_back(procedure.Name);
    }
  }
  return names;
}

// Gives the patterns of the rights list, not the users they match. For an unknown database the
// list is left untouched.
bool TConfiguration::GetDatabaseUserList(const std::string& databaseName,
                                         std::vector<std::string>& list) const {
  std::lock_guard<std::recursive_mutex> guard(FSection);
  const TConfigDatabase* database = Find(FData.Databases, databaseName);
  if (database) list = Names(database->Users);
  return database != nullptr;
}

bool TConfiguration::GetProcedureUserList(const std::string& procedureName,
                                          std::vector<std::string>& list) const {
  std::lock_guard<std::recursive_mutex> guard(FSection);
  const TConfigProcedure* procedure = Find(FData.Procedures, procedureName);
  if (procedure) list = Names(procedure->Users);
  return procedure != nullptr;
}

// --- Users --------------------------------------------------------------------------------------

bool TConfiguration::AddUser(const std::string& userName, const std::string& password,
                             const std::string& description, bool administrator,
                             uint16_t maxConnections) {
  // False when the name is taken, in any case of letters, or when no hash could be made. The hash
  // is made before the insertion, so a failure leaves the list unchanged.
  std::lock_guard<std::recursive_mutex> guard(FSection);
  if (FindUser(userName)) return false;
  const std::string hash = HashPassword(password, FPasswordIterations);
  if (hash.empty()) return false;
  Insert(FData.Users, TConfigUser{.Name = userName,
                                  .Password = hash,
                                  .Description = description,
                                  .Administrator = administrator,
                                  .MaxConnections = maxConnections});
  Changed();
  return true;
}

bool TConfiguration::ModifyUser(const std::string& userName, const std::string& password,
                                const std::string& description, bool administrator,
                                uint16_t maxConnections) {
  std::lock_guard<std::recursive_mutex> guard(FSection);
  TConfigUser* user = FindUser(userName);
  if (!user) return false;
  // An empty password means the present one is kept. The hash comes before the other fields are
  // assigned, so if it fails the user is not left half changed.
  if (!password.empty()) {
    std::string hash = HashPassword(password, FPasswordIterations);
    if (hash.empty()) return false;
    user->Password = std::move(hash);
  }
  user->Description = description;
  user->Administrator = administrator;
  user->MaxConnections = maxConnections;
  Changed();
  return true;
}

bool TConfiguration::ModifyUserPassword(const std::string& userName, const std::string& password) {
  std::lock_guard<std::recursive_mutex> guard(FSection);
  TConfigUser* user = FindUser(userName);
  // An unknown user and a failed hash both end as an empty string, so the one test below covers
  // them and also guards the user pointer.
  std::string hash = user ? HashPassword(password, FPasswordIterations) : std::string();
  if (hash.empty()) return false;
  user->Password = std::move(hash);
  Changed();
  return true;
}

bool TConfiguration::ChangeUserPassword(const std::string& userName, const std::string& oldPassword,
                                        const std::string& newPassword) {
  // The lock is held over both calls, so the password cannot change between checking the old one
  // and storing the new one.
  std::lock_guard<std::recursive_mutex> guard(FSection);
  return LoginUser(userName, oldPassword) && ModifyUserPassword(userName, newPassword);
}

bool TConfiguration::DeleteUser(const std::string& userName) {
  std::lock_guard<std::recursive_mutex> guard(FSection);
  if (!Erase(FData.Users, userName)) return false;
  Changed();
  return true;
}

bool TConfiguration::GetUser(const std::string& userName, std::string& userPassword,
                             std::string& description, bool& administrator,
                             uint16_t& maxConnections) const {
  std::lock_guard<std::recursive_mutex> guard(FSection);
  const TConfigUser* user = FindUser(userName);
  if (!user) return false;
  // The password is always returned empty: only a hash is stored, and it is not given out. Passing
  // the result back to ModifyUser keeps the password, since empty means no change there.
  userPassword.clear();
  description = user->Description;
  administrator = user->Administrator;
  maxConnections = user->MaxConnections;
  return true;
}

// --- Databases ----------------------------------------------------------------------------------

bool TConfiguration::AddDatabase(const std::string& databaseName, const std::string& description,
                                 const std::string& dataPath, bool& directoryError) {
  // DirectoryError separates the two reasons for false: it is true when the directory cannot be
  // used and false when the name is taken. The name is tested first, so a duplicate creates no
  // directory.
  std::lock_guard<std::recursive_mutex> guard(FSection);
  directoryError = false;
  if (Find(FData.Databases, databaseName)) return false;
  directoryError = !DirectoryUsable(ConvertSlashes(dataPath));
  if (directoryError) return false;
  // The path is stored as given apart from its slashes; a relative one becomes absolute only when
  // it is used.
  Insert(FData.Databases,
         TConfigDatabase{
             .Name = databaseName, .Description = description, .Path = ConvertSlashes(dataPath)});
  Changed();
  return true;
}

bool TConfiguration::ModifyDatabase(const std::string& databaseName, const std::string& description,
                                    const std::string& dataPath, bool& directoryError) {
  std::lock_guard<std::recursive_mutex> guard(FSection);
  directoryError = false;
  TConfigDatabase* database = Find(FData.Databases, databaseName);
  if (!database) return false;
  // Checked before any field is assigned, so an unusable directory leaves the database as it was.
  // Files in the old directory are not moved.
  directoryError = !DirectoryUsable(ConvertSlashes(dataPath));
  if (directoryError) return false;
  database->Description = description;
  database->Path = ConvertSlashes(dataPath);
  Changed();
  return true;
}

bool TConfiguration::DeleteDatabase(const std::string& databaseName) {
  std::lock_guard<std::recursive_mutex> guard(FSection);
  if (!Erase(FData.Databases, databaseName)) return false;
  Changed();
  return true;
}

bool TConfiguration::GetDatabase(const std::string& databaseName, std::string& description,
                                 std::string& dataPath) const {
  std::lock_guard<std::recursive_mutex> guard(FSection);
  const TConfigDatabase* database = Find(FData.Databases, databaseName);
  if (!database) return false;
  description = database->Description;
  dataPath = database->Path;
  return true;
}

bool TConfiguration::AddDatabaseUser(const std::string& databaseName, const std::string& pattern,
                                     int32_t rights) {
  std::lock_guard<std::recursive_mutex> guard(FSection);
  TConfigDatabase* database = Find(FData.Databases, databaseName);
  // False for an unknown database and for a pattern already in its list; present rights are
  // changed through ModifyDatabaseUser instead.
  if (!database || !Insert(database->Users, TConfigAuthorizedUser{pattern, rights})) return false;
  Changed();
  return true;
}

bool TConfiguration::ModifyDatabaseUser(const std::string& databaseName, const std::string& pattern,
                                        int32_t rights) {
  std::lock_guard<std::recursive_mutex> guard(FSection);
  TConfigDatabase* database = Find(FData.Databases, databaseName);
  // The pattern is looked up as a plain name and not matched, so an entry is reached only by its
  // own pattern, not by a user name the pattern covers.
  TConfigAuthorizedUser* entry = database ? Find(database->Users, pattern) : nullptr;
  if (!entry) return false;
  entry->Rights = rights;
  Changed();
  return true;
}

bool TConfiguration::DeleteDatabaseUser(const std::string& databaseName,
                                        const std::string& pattern) {
  std::lock_guard<std::recursive_mutex> guard(FSection);
  TConfigDatabase* database = Find(FData.Databases, databaseName);
  if (!database || !Erase(database->Users, pattern)) return false;
  Changed();
  return true;
}

bool TConfiguration::GetDatabaseUser(const std::string& databaseName, const std::string& pattern,
                                     int32_t& rights) const {
  std::lock_guard<std::recursive_mutex> guard(FSection);
  const TConfigDatabase* database = Find(FData.Databases, databaseName);
  const TConfigAuthorizedUser* entry = database ? Find(database->Users, pattern) : nullptr;
  // Rights keeps the caller's value when there is no such entry, so the result must be tested
  // before it is used.
  if (entry) rights = entry->Rights;
  return entry != nullptr;
}

// --- Procedures ---------------------------------------------------------------------------------

bool TConfiguration::AddProcedure(const std::string& procedureName,
                                  const std::string& description) {
  std::lock_guard<std::recursive_mutex> guard(FSection);
  // A new procedure starts with no user entries, so until some are added only administrators can
  // run it.
  if (!Insert(FData.Procedures,
              TConfigProcedure{.Name = procedureName, .Description = description})) {
    return false;
  }
  Changed();
  return true;
}

bool TConfiguration::ModifyProcedure(const std::string& procedureName,
                                     const std::string& description) {
  std::lock_guard<std::recursive_mutex> guard(FSection);
  TConfigProcedure* procedure = Find(FData.Procedures, procedureName);
  if (!procedure) return false;
  // Only the description changes; the user list and its rights stay.
  procedure->Description = description;
  Changed();
  return true;
}

bool TConfiguration::DeleteProcedure(const std::string& procedureName) {
  std::lock_guard<std::recursive_mutex> guard(FSection);
  if (!Erase(FData.Procedures, procedureName)) return false;
  Changed();
  return true;
}

bool TConfiguration::GetProcedure(const std::string& procedureName,
                                  std::string& description) const {
  std::lock_guard<std::recursive_mutex> guard(FSection);
  const TConfigProcedure* procedure = Find(FData.Procedures, procedureName);
  if (procedure) description = procedure->Description;
  return procedure != nullptr;
}

bool TConfiguration::AddProcedureUser(const std::string& procedureName, const std::string& pattern,
                                      int32_t rights) {
  std::lock_guard<std::recursive_mutex> guard(FSection);
  TConfigProcedure* procedure = Find(FData.Procedures, procedureName);
  // The null test has to come first, since Insert would otherwise reach through a missing
  // procedure.
  if (!procedure || !Insert(procedure->Users, TConfigAuthorizedUser{pattern, rights})) {
    return false;
  }
  Changed();
  return true;
}

bool TConfiguration::ModifyProcedureUser(const std::string& procedureName,
                                         const std::string& pattern, int32_t rights) {
  std::lock_guard<std::recursive_mutex> guard(FSection);
  TConfigProcedure* procedure = Find(FData.Procedures, procedureName);
  // Like the database entries, this one is found by its exact pattern, case ignored.
  TConfigAuthorizedUser* entry = procedure ? Find(procedure->Users, pattern) : nullptr;
  if (!entry) return false;
  entry->Rights = rights;
  Changed();
  return true;
}

bool TConfiguration::DeleteProcedureUser(const std::string& procedureName,
                                         const std::string& pattern) {
  std::lock_guard<std::recursive_mutex> guard(FSection);
  TConfigProcedure* procedure = Find(FData.Procedures, procedureName);
  if (!procedure || !Erase(procedure->Users, pattern)) return false;
  Changed();
  return true;
}

bool TConfiguration::GetProcedureUser(const std::string& procedureName, const std::string& pattern,
                                      int32_t& rights) const {
  std::lock_guard<std::recursive_mutex> guard(FSection);
  const TConfigProcedure* procedure = Find(FData.Procedures, procedureName);
  const TConfigAuthorizedUser* entry = procedure ? Find(procedure->Users, pattern) : nullptr;
  if (entry) rights = entry->Rights;
  return entry != nullptr;
}

// --- Events -------------------------------------------------------------------------------------

bool TConfiguration::AddEvent(const TConfigEvent& event) {
  std::lock_guard<std::recursive_mutex> guard(FSection);
  TConfigEvent added = event;
  // A last run copied in with the caller's event is dropped, so a new event carries no run
  // history.
  added.LastRun = 0;
  if (!Insert(FData.Events, std::move(added))) return false;
  Changed();
  return true;
}

// Takes over the definition but not the identity or history: the stored name and last run survive
// the assignment.
bool TConfiguration::ModifyEvent(const TConfigEvent& event) {
  std::lock_guard<std::recursive_mutex> guard(FSection);
  TConfigEvent* present = Find(FData.Events, event.Name);
  if (!present) return false;
  const double lastRun = present->LastRun;
  // The caller may have spelled the name in other letter case. FRunsInProgress is keyed by the
  // stored spelling, so changing it would separate a running event from its mark.
  const std::string name = present->Name;
  *present = event;
  present->Name = name;
  present->LastRun = lastRun;
  Changed();
  return true;
}

bool TConfiguration::DeleteEvent(const std::string& eventName) {
  std::lock_guard<std::recursive_mutex> guard(FSection);
  if (!Erase(FData.Events, eventName)) return false;
  Changed();
  return true;
}

bool TConfiguration::GetEvent(const std::string& eventName, TConfigEvent& event,
                              bool& inProgress) const {
  std::lock_guard<std::recursive_mutex> guard(FSection);
  const TConfigEvent* present = Find(FData.Events, eventName);
  if (!present) return false;
  event = *present;
  // Whether the event is running is not part of the saved event, so it is looked up separately.
  inProgress = FRunsInProgress.count(present->Name) > 0;
  return true;
}

// Sets or clears the run mark without further tests; setting it again replaces the recorded start.
// BeginEventRun is the one that refuses an event already running. Marks are not saved, so Changed
// is not called.
bool TConfiguration::ModifyEventInProgress(const std::string& eventName, bool inProgress) {
  std::lock_guard<std::recursive_mutex> guard(FSection);
  const TConfigEvent* event = Find(FData.Events, eventName);
  if (!event) return false;
  if (!inProgress) {
    FRunsInProgress.erase(event->Name);
    return true;
  }
  FRunsInProgress[event->Name] = EventRunStart(*event, CurrentDateTime());
  return true;
}

// Tests and marks the event under one lock, so of two callers that find the same event due only
// one gets true.
bool TConfiguration::BeginEventRun(const std::string& eventName, TDateTime now,
                                   const std::function<bool(const TConfigEvent&)>& due) {
  std::lock_guard<std::recursive_mutex> guard(FSection);
  const TConfigEvent* event = Find(FData.Events, eventName);
  // Due runs with the lock held and gets the stored event itself, so it should be quick and must
  // not change the event list: the pointer is used again below.
  if (!event || FRunsInProgress.count(event->Name) > 0 || !due(*event)) return false;
  FRunsInProgress[event->Name] = EventRunStart(*event, now);
  return true;
}

// Takes the time recorded when the run began, so it must be called before ModifyEventInProgress
// clears the mark. With no run marked, the last run keeps its value.
bool TConfiguration::ModifyEventLastRun(const std::string& eventName) {
  std::lock_guard<std::recursive_mutex> guard(FSection);
  TConfigEvent* event = Find(FData.Events, eventName);
  if (!event) return false;
  const auto run = FRunsInProgress.find(event->Name);
  if (run != FRunsInProgress.end()) event->LastRun = run->second;
  Changed();
  return true;
}

// --- Settings -----------------------------------------------------------------------------------

TConfigurationData TConfiguration::GetServer() const {
  // Fills in only the settings; the lists of users, databases, procedures and events stay at their
  // defaults. The result is therefore meant for ModifyServer and is not a full copy of the
  // configuration.
  std::lock_guard<std::recursive_mutex> guard(FSection);
  TConfigurationData settings;
  settings.AuthorizedAddresses = FData.AuthorizedAddresses;
  settings.BlockedAddresses = FData.BlockedAddresses;
  settings.DenyLogins = FData.DenyLogins;
  settings.MaxConnections = FData.MaxConnections;
  settings.Timeout = FData.Timeout;
  settings.DeadSessionInterval = FData.DeadSessionInterval;
  settings.DeadSessionExpires = FData.DeadSessionExpires;
  settings.MaxDeadSessions = FData.MaxDeadSessions;
  settings.TemporaryDirectory = FData.TemporaryDirectory;
  return settings;
}

// Copies the same nine settings that GetServer gives and ignores any lists in the argument, so
// editing settings cannot wipe the users or databases. A new setting has to be added to both
// methods.
void TConfiguration::ModifyServer(const TConfigurationData& settings) {
  std::lock_guard<std::recursive_mutex> guard(FSection);
  FData.AuthorizedAddresses = settings.AuthorizedAddresses;
  FData.BlockedAddresses = settings.BlockedAddresses;
  FData.DenyLogins = settings.DenyLogins;
  FData.MaxConnections = settings.MaxConnections;
  FData.Timeout = settings.Timeout;
  FData.DeadSessionInterval = settings.DeadSessionInterval;
  FData.DeadSessionExpires = settings.DeadSessionExpires;
  FData.MaxDeadSessions = settings.MaxDeadSessions;
  FData.TemporaryDirectory = settings.TemporaryDirectory;
  Changed();
}

// This getter and those below each lock for one value, so two calls in a row may see settings from
// before and after a ModifyServer. GetServer reads them all under one lock.
bool TConfiguration::GetDenyLogins() const {
  std::lock_guard<std::recursive_mutex> guard(FSection);
  return FData.DenyLogins;
}

uint16_t TConfiguration::GetMaxConnections() const {
  std::lock_guard<std::recursive_mutex> guard(FSection);
  return FData.MaxConnections;
}

uint16_t TConfiguration::GetTimeout() const {
  std::lock_guard<std::recursive_mutex> guard(FSection);
  return FData.Timeout;
}

uint16_t TConfiguration::GetDeadSessionInterval() const {
  std::lock_guard<std::recursive_mutex> guard(FSection);
  return FData.DeadSessionInterval;
}

uint16_t TConfiguration::GetDeadSessionExpires() const {
  std::lock_guard<std::recursive_mutex> guard(FSection);
  return FData.DeadSessionExpires;
}

uint16_t TConfiguration::GetMaxDeadSessions() const {
  std::lock_guard<std::recursive_mutex> guard(FSection);
  return FData.MaxDeadSessions;
}

// Returned as a copy, because ModifyServer or CheckTemporaryDirectory may replace the string as
// soon as the lock is released.
std::string TConfiguration::GetTemporaryDirectory() const {
  std::lock_guard<std::recursive_mutex> guard(FSection);
  return FData.TemporaryDirectory;
}

}  // namespace norvik
