// TOSConfinedFile: a file (or folder) opened inside a folder without following a symbolic link
// anywhere below the folder, for names that an untrusted party gives (a server client's import and
// export files).
//
// Checking a name and then opening it by name leaves a gap: whoever may write into the folder
// can swap a part of the name for a symbolic link between the check and the open. Here the
// walk goes from the folder's own descriptor one part at a time (each folder part opened as
// a folder, the last part as a regular file, none of them followed when it is a link), so
// the file that is opened is the file inside, or nothing is. GetPath then names exactly that
// open file for as long as the object lives, whatever happens to the names meanwhile, so that
// code that opens files by name reads or writes it and no other.
#pragma once

#include <memory>
#include <string>

namespace norvik {

class TOSConfinedFile {
 public:
  // Opens Root/RelativeName: Root an absolute path without symbolic links (OSRealPath's), the
  // name's parts separated by "/", none empty, "." or "..". The last part must be a regular
  // file; with Create a missing one is made (its contents are left as they are). Nothing is
  // open (GetOpen false) when any part is refused or missing.
  TOSConfinedFile(const std::string& root, const std::string& relativeName, bool create);
  ~TOSConfinedFile();
  TOSConfinedFile(const TOSConfinedFile&) = delete;
  TOSConfinedFile& operator=(const TOSConfinedFile&) = delete;

  // Opens the folder Root/RelativeName (empty: Root itself) the same way, every part a folder
  // and none a link. GetPath then leads to that folder, so that a name below it
  // (GetPath() + "/" + name) is made or replaced in it whatever happens meanwhile to the names
  // above (a file that must be written under a new name and then renamed into place).
  static std::unique_ptr<TOSConfinedFile> OpenFolder(const std::string& root,
                                                     const std::string& relativeName);

  bool GetOpen() const { return FDescriptor >= 0; }
  // A name that leads to the open file itself (empty while nothing is open).
  std::string GetPath() const;

 private:
  TOSConfinedFile() = default;
  int FDescriptor = -1;
};

}  // namespace norvik
