// The name rules of EXPORT and IMPORT files.
#include "engine/sql/transfer_file_rules.h"

#include <cctype>

namespace norvik {

namespace {

bool IsSeparator(char C) {
  return C == '/' || C == '\\';
}

}  // namespace

TTransferFileName ClassifyTransferFileName(std::string_view FileName) {
  if (FileName.empty()) return TTransferFileName::tfEmpty;
  if (IsSeparator(FileName.front())) return TTransferFileName::tfAbsolute;
  // A drive letter counts as absolute even with no separator after the colon, so C:data.txt is
  // classed like C:/data.txt.
  if (FileName.size() >= 2 && FileName[1] == ':' &&
      std::isalpha(static_cast<unsigned char>(FileName[0])) != 0) {
    return TTransferFileName::tfAbsolute;
  }
  int32_t depth = 0;
  size_t start = 0;
  while (start <= FileName.size()) {
    size_t end = start;
    while (end < FileName.size() && !IsSeparator(FileName[end])) ++end;
    const std::string_view step = FileName.substr(start, end - start);
    if (step == "..") {
      // Tested at each step, not just at the end: a/../../b goes 1, 0, -1 and is outside, though
      // its last step would bring the depth back to 0.
      if (--depth < 0) return TTransferFileName::tfOutside;
    } else if (!step.empty() && step != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return TTransferFileName::tfInside;
}

bool TransferFileNameAllowed(std::string_view FileName, bool RemoteSession, bool InMemory) {
  const TTransferFileName kind = ClassifyTransferFileName(FileName);
  if (kind == TTransferFileName::tfEmpty) return false;
  // A session that is not remote may use absolute and climbing names too; a remote one needs an
  // inside name and InMemory false.
  return !RemoteSession || (kind == TTransferFileName::tfInside && !InMemory);
}

}  // namespace norvik
