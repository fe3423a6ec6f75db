// TEMPORARY stand-in for a base-library routine that another unit provides. Replaced by its
// header before this branch lands; never commit to main.
#pragma once

#include <strings.h>

#include <string>

namespace norvik {
inline std::string StripFilePathAndExtension(const std::string& name, const std::string& ext) {
  std::string s = name;
  size_t slash = s.find_last_of("\\/");
  if (slash != std::string::npos) s = s.substr(slash + 1);
  size_t dot = s.rfind('.');
  if (dot != std::string::npos && strcasecmp(s.substr(dot).c_str(), ext.c_str()) == 0)
    s = s.substr(0, dot);
  return s;
}
}  // namespace norvik
