// The subjects of a search's branch, held for its SQL: the branch is collected by following
// the Subject table's Parent links down from the branch's subject (subject_branch.h, safe
// against cycles) and written into a table of the in-memory database, which the search's
// condition names in "P IN (SELECT SubID FROM ...)". A branch of any size thus costs one
// lookup set in the statement, never a list of literals in its text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace norvik {

class TDM;
class TNORVIKTable;

// It must go before the data module it was made for.
class TSearchBranchTable {
 public:
  explicit TSearchBranchTable(TDM& dm);
  ~TSearchBranchTable();
  TSearchBranchTable(const TSearchBranchTable&) = delete;
  TSearchBranchTable& operator=(const TSearchBranchTable&) = delete;

  // Collects the branch of Root and writes it into the table; returns its subjects.
  std::vector<int32_t> Fill(int32_t root);
  // The table as a statement names it.
  std::string SQLName() const;

 private:
  void Create();

  TDM& FDM;
  std::string FTableName;
  std::unique_ptr<TNORVIKTable> FTable;
};

}  // namespace norvik
