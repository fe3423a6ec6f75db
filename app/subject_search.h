// The subject search of the main window: subjects whose title contains the typed text, found
// whatever letter forms of kaf and yeh either side uses. The text goes to the query as a
// parameter with LIKE's wildcards escaped, so a typed "%" or "_" is only itself. The found
// subjects are stepped through with Next and Prior.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace norvik {

class TNORVIKQuery;

// Text as a LIKE pattern that matches it anywhere: "%" + the text with "\", "%" and "_"
// preceded by "\" + "%".
std::string ContainsPattern(const std::string& text);

class TSubjectSearch {
 public:
  // Searches through Query (the data module's QryTreeSearch).
  explicit TSubjectSearch(TNORVIKQuery& query) : FQuery(query) {}

  // Runs the search; the first subject found, or nothing.
  std::optional<int32_t> Find(const QString& text);
  // The next and the previous subject found; nothing past either end or without a search.
  std::optional<int32_t> Next();
  std::optional<int32_t> Prior();
  bool Active() const;

 private:
  std::optional<int32_t> Current();

  TNORVIKQuery& FQuery;
};

}  // namespace norvik
