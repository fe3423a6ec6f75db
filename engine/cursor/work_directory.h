// TWorkDirectory: the database directory in which a table operation builds its new table
// (optimise, alter): the in-memory database's work directory "Memory" with the path "Temp" for
// a table of the in-memory database, otherwise the session's private directory when asked, or
// the table's own directory. It is one more use of that directory for the operation's
// duration.
#pragma once

namespace norvik {

class TDataDirectory;
class TDataSession;

class TWorkDirectory {
 public:
  TWorkDirectory(TDataDirectory& tableDirectory, bool privateDirectory);
  // Gives the use back; never raises.
  ~TWorkDirectory();
  TWorkDirectory(const TWorkDirectory&) = delete;
  TWorkDirectory& operator=(const TWorkDirectory&) = delete;

  TDataDirectory& Get() const { return *FDirectory; }

 private:
  TDataSession& FSession;
  TDataDirectory* FDirectory = nullptr;
};

}  // namespace norvik
