/*
 * Trims and upper-cases names, and turns each header fault into a log line and, when it counts, a
 * failed result.
 */
#include "engine/storage/table_file_checks.h"

#include "engine/library/locale_collation.h"

namespace norvik {

std::string_view TrimBlanks(std::string_view text) {
  // The cast keeps characters from 128 up from passing as blanks where char is signed.
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::string UpperName(std::string_view name) {
  std::string upper(name);
  OSUpperString(0, upper);
  return upper;
}

void THeaderRepairLog::Fault(const std::string& line, const std::string& repairText, bool counts) {
  if (counts) FValid = false;
  // Without a cursor the fault still counts.
  if (FCursor) FCursor->DoLog(FVerifyOnly ? line : line + repairText);
}

}  // namespace norvik
