/*
 * Names a received fax after the first free number 0001 to 9999 behind a stem, falling back to
 * NONAME.APF and then to an empty name; the counter rule's stem is FAX, the date rule's the month
 * and day of the given time.
 */
#include "engine/files/receive_names.h"

#include <cstdio>
#include <filesystem>

namespace tv {

namespace {

std::string FirstFree(const std::string& dir, const std::string& stem, const std::string& ext) {
  std::filesystem::path folder(dir);
  for (int n = 1; n <= 9999; ++n) {
    char digits[16];
    // Zero-padded to four digits: n = 7, stem FAX and ext APF give FAX0007.APF.
    std::snprintf(digits, sizeof digits, "%04d", n);
    std::filesystem::path candidate = folder / (stem + digits + "." + ext);
    std::error_code ec;
    if (!std::filesystem::exists(candidate, ec)) return candidate.string();
  }
  std::filesystem::path last = folder / "NONAME.APF";
  std::error_code ec;
  if (!std::filesystem::exists(last, ec)) return last.string();
  return {};  // every name is taken: none that would write over a fax
}

}  // namespace

std::string CounterFileName(const std::string& dir, const std::string& ext) {
  return FirstFree(dir, "FAX", ext);
}

std::string DateFileName(const std::string& dir, const std::string& ext, std::time_t when) {
  std::tm tm{};
  localtime_r(&when, &tm);
  char stem[8];
  std::snprintf(stem, sizeof stem, "%02d%02d", tm.tm_mon + 1, tm.tm_mday);
  return FirstFree(dir, stem, ext);
}

}  // namespace tv
