// The engine object's lists of shared files and the file operations that keep them.
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "engine/library/os_files.h"
#include "engine/library/os_info.h"
#include "engine/library/path_helpers.h"
#include "engine/library/wildcard_match.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/memory_file.h"
#include "engine/storage/physical_file.h"

namespace norvik {
namespace {

// Keeps the engine's disk files and memory files in two separate lists, each sorted by name and
// guarded by its own critical section. The public operations take the section, find the name by
// binary search, then create, open, rename or delete through the file object found there or a new
// one. The lists own the file objects, while FClosedFiles holds plain pointers to disk files kept
// after their last handle closed, oldest first. Those files stay in the physical list too, so a
// pointer must leave FClosedFiles whenever its file is reopened or freed.
constexpr int32_t kMissing = -static_cast<int32_t>(NORVIK_OSENOENT);
// Both codes are negative because CreateFile and OpenFile return a handle or an error in the same
// int32_t, and a value below zero means failure.
constexpr int32_t kInUse = -static_cast<int32_t>(NORVIK_OSEACCES);

// A name as the lists compare it: without surrounding blanks, "\" taken as "/".
std::string ListKey(std::string_view name) {
  // Only spaces are trimmed, not tabs. For "  a\b " the first kept index is 2 and the last is 4,
  // so 3 characters remain and the key is "a/b".
  const size_t first = name.find_first_not_of(' ');
  // A name that is empty or all blanks ends here, since substr would throw if it were given npos
  // as its start.
  if (first == std::string_view::npos) return {};
  return ConvertSlashes(name.substr(first, name.find_last_not_of(' ') - first + 1));
}

}  // namespace

// The listed files are named by their keys (CreateFile, OpenFile and RenameFile give them
// ListKey names), so only the name looked for is made a key.
bool TDataEngine::FindFile(const std::string& name, bool isMemory, size_t& position) {
  // The caller must hold the section of this list, because the position is only good until the
  // list next changes.
  const TFileList& list = FileList(isMemory);
  const std::string key = ListKey(name);
  // The search relies on the list being sorted by this same comparison. On a miss, position is
  // where the name would be inserted: with "a" and "c" listed, "b" gives false and position 1.
  auto found = std::lower_bound(list.begin(), list.end(), key,
                                [](const std::unique_ptr<TBaseFile>& file, const std::string& k) {
                                  return OSCompareFileNames(file->GetFileName(), k) < 0;
                                });
  position = static_cast<size_t>(found - list.begin());
  return found != list.end() && OSCompareFileNames((*found)->GetFileName(), key) == 0;
}

// A kept closed disk file is no proof that the file still exists: the system is asked.
bool TDataEngine::InUseOrMemory(size_t position, bool isMemory) {
  // A listed memory file exists even with no handle open, whereas a disk file counts here only
  // while it is in use.
  return isMemory || FPhysicalFileList[position]->GetUseCount() > 0;
}

bool TDataEngine::FileExists(const std::string& name, bool isMemory, bool) {
  size_t position;
  {
    // The section is released before the system is asked, so the disk lookup doesn't hold up other
    // users of the list.
    std::lock_guard<TCriticalSection> guard(FileListSection(isMemory));
    if (FindFile(name, isMemory, position) && InUseOrMemory(position, isMemory)) return true;
  }
  return !isMemory && OSFileExists(ListKey(name));
}

bool TDataEngine::AnyFileExists(const std::vector<std::string>& names, bool isMemory) {
  {
    // One lock covers the whole pass over the names. Only if none of them is found in the list are
    // they all handed to the system in a single call.
    std::lock_guard<TCriticalSection> guard(FileListSection(isMemory));
    size_t position;
    for (const std::string& name : names) {
      if (FindFile(name, isMemory, position) && InUseOrMemory(position, isMemory)) return true;
    }
  }
  if (isMemory) return false;
  std::vector<std::string> keys;
  keys.reserve(names.size());
  for (const std::string& name : names) keys.push_back(ListKey(name));
  return OSAnyFileExists(keys);
}

int32_t TDataEngine::CreateFile(const std::string& name, bool isMemory, bool hidden, bool temporary,
                                bool mustBeNew, TBaseFile*& baseFile) {
  baseFile = nullptr;
  std::lock_guard<TCriticalSection> guard(FileListSection(isMemory));
  // This has to come before FindFile, because erasing an entry shifts the positions behind it. It
  // also means that a disk file still listed afterwards has open handles.
  if (!isMemory) DropClosedFile(name);
  TFileList& list = FileList(isMemory);
  size_t position;
  const bool listed = FindFile(name, isMemory, position);
  // A memory file without handles may be created over, unless mustBeNew is set; its existing
  // object is then used again.
  if (listed && (mustBeNew || list[position]->GetUseCount() > 0)) return kInUse;
  std::unique_ptr<TBaseFile> created;
  TBaseFile* file;
  if (listed) {
    file = list[position].get();
  } else {
    if (isMemory) {
      created = std::make_unique<TMemoryFile>(this, ListKey(name));
    } else {
      created = std::make_unique<TPhysicalFile>(this, ListKey(name));
    }
    file = created.get();
  }
  // A newly created file is exclusive, so OpenFile refuses further handles until the creator's
  // handle is closed.
  file->FExclusive = true;
  file->FTemporary = temporary;
  file->FHidden = hidden;
  if (auto* physical = dynamic_cast<TPhysicalFile*>(file)) physical->FMustBeNew = mustBeNew;
  const int32_t handle = file->CreateNew();
  if (handle < 0) {
    if (listed && !isMemory) list.erase(list.begin() + static_cast<ptrdiff_t>(position));
    return handle;
  }
  // The position from FindFile still fits, as the list hasn't changed under the lock. Moving the
  // unique_ptr leaves the object where it is, so file stays valid. On the failure path above,
  // created frees a new object that was never listed.
  if (!listed) list.insert(list.begin() + static_cast<ptrdiff_t>(position), std::move(created));
  baseFile = file;
  return handle;
}

int32_t TDataEngine::OpenFile(const std::string& name, bool isMemory, bool hidden, bool temporary,
                              bool exclusive, bool& readOnly, bool& markedReadOnly,
                              TBaseFile*& baseFile) {
  baseFile = nullptr;
  std::lock_guard<TCriticalSection> guard(FileListSection(isMemory));
  TFileList& list = FileList(isMemory);
  size_t position;
  const bool listed = FindFile(name, isMemory, position);
  // Memory files exist only in the list, so a miss is final. A disk file that isn't listed may
  // still be on disk, and a new object tries to open it.
  if (isMemory && !listed) return kMissing;
  std::unique_ptr<TBaseFile> created;
  TBaseFile* file;
  if (listed) {
    file = list[position].get();
    // Sharing needs both sides to agree: either the earlier opener or this one asking for
    // exclusive use is enough to refuse.
    if (file->GetUseCount() > 0 && (file->FExclusive || exclusive)) return kInUse;
    // The file leaves the closed list before Open, so if it fails and the entry is erased below,
    // no pointer to a freed object remains.
    if (!isMemory) ForgetClosedFile(file);
  } else {
    created = std::make_unique<TPhysicalFile>(this, ListKey(name));
    file = created.get();
  }
  if (auto* physical = dynamic_cast<TPhysicalFile*>(file)) {
    physical->FParkable = FClosedTableCacheSize > 0;
  }
  // The first handle decides how the file is opened.
  if (file->GetUseCount() == 0) {
    file->FExclusive = exclusive;
    file->FTemporary = temporary;
    file->FHidden = hidden;
    file->FReadOnly = readOnly;
  }
  const int32_t handle = file->Open();
  if (handle < 0) {
    // A kept closed file that can't be opened again goes.
    if (listed && !isMemory && file->GetUseCount() == 0) {
      list.erase(list.begin() + static_cast<ptrdiff_t>(position));
    }
    return handle;
  }
  if (!listed) list.insert(list.begin() + static_cast<ptrdiff_t>(position), std::move(created));
  // readOnly goes in as a request and comes back as the file's actual state. For a second handle
  // the request isn't applied, and the caller gets what the first one settled.
  readOnly = file->FReadOnly;
  markedReadOnly = file->FMarkedReadOnly;
  baseFile = file;
  return handle;
}

int32_t TDataEngine::CloseFile(TBaseFile* baseFile, bool isMemory, int32_t handle) {
  std::lock_guard<TCriticalSection> guard(FileListSection(isMemory));
  TFileList& list = FileList(isMemory);
  // Found by identity, so a file that a reset has already freed is never touched.
  auto found = std::find_if(list.begin(), list.end(),
                            [baseFile](const auto& file) { return file.get() == baseFile; });
  // The order of the tests matters: the use count is read only once the pointer is known to be in
  // the list.
  if (!baseFile || found == list.end() || baseFile->GetUseCount() == 0) return kMissing;
  baseFile->Close(handle);
  if (baseFile->GetUseCount() > 0) return 0;
  // Reached only when the last handle has gone. A temporary file is deleted and goes on to the
  // erase below, while any other memory file stays listed so that it can be opened again.
  if (baseFile->FTemporary) {
    baseFile->Delete();
  } else if (isMemory) {
    return 0;
  }
  auto* physical = dynamic_cast<TPhysicalFile*>(baseFile);
  if (!physical || !physical->IsParked()) {
    // This frees the object, so the caller's baseFile pointer must not be used after the last
    // close.
    list.erase(found);
    return 0;
  }
  FClosedFiles.push_back(baseFile);
  // A negative cache size is raised to 0 before the cast, which would otherwise turn it into a
  // huge limit. With a limit of 0, the file just added is removed again at once.
  const size_t limit = static_cast<size_t>(std::max(FClosedTableCacheSize, 0)) *
                       static_cast<size_t>(FILES_PER_CLOSED_TABLE);
  // Files are added at the back, so the front has been closed longest. With a limit of 2 and A and
  // B kept, closing C makes 3 and A is freed.
  while (FClosedFiles.size() > limit) {
    const TBaseFile* oldest = FClosedFiles.front();
    FClosedFiles.erase(FClosedFiles.begin());
    list.erase(std::find_if(list.begin(), list.end(),
                            [oldest](const auto& file) { return file.get() == oldest; }));
  }
  return 0;
}

// Removes only the pointer and frees nothing; a file that isn't kept closed is left as it is.
// Callers hold the physical list's section.
void TDataEngine::ForgetClosedFile(const TBaseFile* file) {
  auto found = std::find(FClosedFiles.begin(), FClosedFiles.end(), file);
  if (found != FClosedFiles.end()) FClosedFiles.erase(found);
}

// Takes no lock itself, as its callers already hold the section. A file with open handles stays
// listed, which is how the callers later recognise it as in use.
void TDataEngine::DropClosedFile(const std::string& name) {
  size_t position;
  if (!FindFile(name, false, position)) return;
  TBaseFile* file = FPhysicalFileList[position].get();
  if (file->GetUseCount() > 0) return;
  ForgetClosedFile(file);
  FPhysicalFileList.erase(FPhysicalFileList.begin() + static_cast<ptrdiff_t>(position));
}

void TDataEngine::DropClosedFiles() {
  std::lock_guard<TCriticalSection> guard(FPhysicalFileListSection);
  // The pointers are only compared, never followed, so it does no harm that they outlive their
  // objects until the clear below. Files with open handles aren't in FClosedFiles and stay listed.
  for (const TBaseFile* file : FClosedFiles) {
    FPhysicalFileList.erase(
        std::find_if(FPhysicalFileList.begin(), FPhysicalFileList.end(),
                     [file](const auto& listed) { return listed.get() == file; }));
  }
  FClosedFiles.clear();
}

int32_t TDataEngine::RenameFile(const std::string& oldName, bool isMemory,
                                const std::string& newName) {
  std::lock_guard<TCriticalSection> guard(FileListSection(isMemory));
  if (!isMemory) {
    // Files merely kept closed must not block the rename under either name, so both are dropped
    // before the lookups.
    DropClosedFile(oldName);
    DropClosedFile(newName);
  }
  TFileList& list = FileList(isMemory);
  size_t position;
  // A listed target refuses the rename, even a memory file with no handles. Renaming a memory file
  // to its own name is refused the same way.
  if (FindFile(newName, isMemory, position)) return kInUse;
  if (!FindFile(oldName, isMemory, position)) {
    if (isMemory) return kMissing;
    // A disk file that nobody has open needs no list entry, so a short-lived object does the
    // rename.
    TPhysicalFile temporary(this, ListKey(oldName));
    return temporary.Rename(ListKey(newName));
  }
  if (list[position]->GetUseCount() > 0) return kInUse;
  const int32_t result = list[position]->Rename(ListKey(newName));
  if (result < 0) return result;
  // The entry is taken out and put back to keep the list sorted. Renaming "a" to "d" among "a",
  // "b", "c" leaves "b", "c", and the second search gives position 2 for the insert; its false
  // result is expected.
  std::unique_ptr<TBaseFile> file = std::move(list[position]);
  list.erase(list.begin() + static_cast<ptrdiff_t>(position));
  FindFile(newName, isMemory, position);
  list.insert(list.begin() + static_cast<ptrdiff_t>(position), std::move(file));
  return 0;
}

int32_t TDataEngine::DeleteFile(const std::string& name, bool isMemory) {
  std::lock_guard<TCriticalSection> guard(FileListSection(isMemory));
  // Once a closed disk file is dropped, one still listed is in use and is refused below, while an
  // unlisted one is deleted through a short-lived object.
  if (!isMemory) DropClosedFile(name);
  TFileList& list = FileList(isMemory);
  size_t position;
  if (!FindFile(name, isMemory, position)) {
    if (isMemory) return kMissing;
    TPhysicalFile temporary(this, ListKey(name));
    return temporary.Delete();
  }
  if (list[position]->GetUseCount() > 0) return kInUse;
  const int32_t result = list[position]->Delete();
  // After a failed delete the entry stays, so the list still shows the file.
  if (result < 0) return result;
  list.erase(list.begin() + static_cast<ptrdiff_t>(position));
  return 0;
}

void TDataEngine::GetFileNames(bool isMemory, const std::string& mask,
                               std::vector<std::string>& list, bool includeExtensions,
                               bool includePath) {
  list.clear();
  const std::string key = ListKey(mask);
  const size_t slash = key.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : key.substr(0, slash + 1);
  if (!isMemory) {
    OSListFiles(list, key, includeExtensions);
    if (includePath) {
      for (std::string& name : list) name.insert(0, directory);
    }
    return;
  }
  std::lock_guard<TCriticalSection> guard(FMemoryFileListSection);
  for (const std::unique_ptr<TBaseFile>& file : FMemoryFileList) {
    const std::string& name = file->GetFileName();
    // The whole listed name is matched, path included, and matches are returned in the list's
    // sorted order.
    if (!MatchString(ConvertSlashes(name), key, false, "", false)) continue;
    const std::string entry(includePath ? std::string_view(name) : ExtractFileName(name));
    list.push_back(includeExtensions ? entry : ExtractFileRoot(entry, ""));
  }
}

std::string TDataEngine::GetTempFileName(const std::string& directory, const std::string& extension,
                                         bool isHidden, bool isMemory) {
  const std::string prefix = AddBS(directory);
  const std::string stem = TempNameStem();
  // With thread ID 52 and extension ".tmp" the first try is "520.tmp", then "521.tmp", until a
  // name isn't found. The name is only looked up; no file is created for it.
  for (uint32_t counter = 0;; ++counter) {
    std::string name = prefix + stem + std::to_string(counter) + extension;
    if (!FileExists(name, isMemory, isHidden)) return name;
  }
}

std::string TDataEngine::TempNameStem() {
  return std::to_string(OSGetThreadID());
}

void TDataEngine::FreePhysicalFiles() {
  std::lock_guard<TCriticalSection> guard(FPhysicalFileListSection);
  // The plain pointers go first, as the files they point to are freed next. Files with open
  // handles are freed as well, and a later CloseFile for them returns kMissing.
  FClosedFiles.clear();
  while (!FPhysicalFileList.empty()) FPhysicalFileList.pop_back();
}

void TDataEngine::FreeMemoryFiles() {
  std::lock_guard<TCriticalSection> guard(FMemoryFileListSection);
  while (!FMemoryFileList.empty()) FMemoryFileList.pop_back();
}

size_t TDataEngine::GetFileCount(bool isMemory) {
  std::lock_guard<TCriticalSection> guard(FileListSection(isMemory));
  if (isMemory) return FMemoryFileList.size();
  // Disk files kept closed are not counted: 5 listed with 2 kept closed gives 3. The subtraction
  // relies on every kept file also being in the physical list. Memory files count whether open or
  // not.
  return FPhysicalFileList.size() - FClosedFiles.size();
}

}  // namespace norvik
