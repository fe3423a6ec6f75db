/*
 * Makes a uniquely named private directory for a benchmark's database, or throws.
 */
#include "bench/bench_target.h"

#include <stdlib.h>

#include <stdexcept>
#include <vector>

#include "engine/library/os_files.h"

namespace norvik::bench {

std::string MakeBenchDirectory(const std::string& prefix) {
  const std::string parent = OSGetPrivateTempDirectory();
  if (parent.empty()) throw std::runtime_error("no private temporary directory");
  std::string pattern = parent + prefix + "XXXXXX";
  // mkdtemp replaces the six X's in place, so it needs a writable, zero-terminated copy.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  if (!::mkdtemp(name.data())) throw std::runtime_error("cannot make a directory in " + parent);
  return name.data();
}

}  // namespace norvik::bench
