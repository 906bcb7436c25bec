/*
 * Parses a page list into (first, last) ranges, with last 0 meaning to the end of the document.
 * Contains and Last answer from those ranges, and an empty list stands for every page.
 */
#include "images/document/page_selection.h"

#include <algorithm>
#include <cctype>

#include "platform/core/error_codes.h"

namespace tv {

namespace {

// A page number of up to 6 digits at s[pos]; false when there is none.
bool ReadPage(const std::string& s, size_t& pos, int& page) {
  const size_t start = pos;
  page = 0;
  // The six-digit cap ends the loop, and the digit check on the return refuses a seventh digit, so
  // "1234567" fails instead of overflowing.
  while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos])) && pos - start < 6) {
    page = page * 10 + (s[pos++] - '0');
  }
  return pos > start && page > 0 && (pos >= s.size() || !std::isdigit(static_cast<unsigned char>(s[pos])));
}

}  // namespace

int PageSelection::Parse(const std::string& text, PageSelection& out) {
  // Spaces are dropped first, so "1, 3 - 5" reads as "1,3-5".
  std::string s;
  for (char c : text) {
    if (c != ' ') s += c;
  }
  std::vector<std::pair<int, int>> ranges;
  size_t pos = 0;
  // The empty() test forces one pass for an empty string, so ReadPage fails on it and the result
  // is ecBadArgument.
  while (pos < s.size() || ranges.empty()) {
    int first = 0, last = 0;
    if (!ReadPage(s, pos, first)) return ecBadArgument;
    last = first;
    if (pos < s.size() && s[pos] == '-') {
      ++pos;
      last = 0;  // to the end
      // A dash followed by a comma or by nothing keeps last 0: "4-" and "4-,7" both run from page
      // 4 to the end.
      if (pos < s.size() && s[pos] != ',' && (!ReadPage(s, pos, last) || last < first)) return ecBadArgument;
    }
    ranges.emplace_back(first, last);
    if (pos < s.size()) {
      if (s[pos] != ',' || pos + 1 == s.size()) return ecBadArgument;
      ++pos;
    }
  }
  out.ranges_ = std::move(ranges);
  return 0;
}

bool PageSelection::Contains(int page) const {
  if (ranges_.empty()) return true;
  return std::any_of(ranges_.begin(), ranges_.end(), [page](const std::pair<int, int>& r) {
    return page >= r.first && (r.second == 0 || page <= r.second);
  });
}

int PageSelection::Last() const {
  int last = 0;
  for (const auto& r : ranges_) {
    // One open range makes the answer 0 at once: "2-5,8-" gives 0, and "2-5,9" gives 9.
    if (r.second == 0) return 0;
    last = std::max(last, r.second);
  }
  return last;
}

}  // namespace tv
