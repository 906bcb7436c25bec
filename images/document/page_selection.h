// The pages a user picks from a document, as "2-5", "1,3,7-9" or "4-"
// (page 4 to the end); pages count from 1.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tv {

class PageSelection {
 public:
  // Every page.
  PageSelection() = default;

  // Reads a list of pages and ranges separated by commas. Returns 0, or
  // ecBadArgument for anything else (an empty list, page 0, a range that
  // runs backwards).
  static int Parse(const std::string& text, PageSelection& out);

  bool All() const { return ranges_.empty(); }
  bool Contains(int page) const;
  // The highest page picked; 0 when the selection runs to the end.
  int Last() const;

 private:
  std::vector<std::pair<int, int>> ranges_;  // first, last (0: to the end)
};

}  // namespace tv
