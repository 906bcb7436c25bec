// Files for the table engine's tests: a temporary folder per test, whole
// files read and written, and the reference tables in data/ beside this file
// (written by another engine; see data/README.md).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tv::xbasetest {

namespace fs = std::filesystem;

class TempFolder {
 public:
  TempFolder() {
    char buf[] = "/tmp/xbase_test_XXXXXX";
    if (::mkdtemp(buf) == nullptr) ADD_FAILURE() << "cannot make a temporary folder";
    path_ = buf;
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

inline std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const fs::path& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << data;
}

// A reference file, for example "foxpro/OUT.CDX".
inline fs::path FixturePath(const std::string& name) { return fs::path(TELVANE_TEST_DATA) / name; }

// Reads a reference file whole. A file that is missing or not of the size
// the tests were written for fails here, naming the path, so that no test
// goes on to patch bytes of a string that is not there.
inline ::testing::AssertionResult ReadFixture(const std::string& name, size_t expectedSize,
                                              std::string* out) {
  const fs::path p = FixturePath(name);
  std::error_code ec;
  if (!fs::is_regular_file(p, ec))
    return ::testing::AssertionFailure() << "reference file missing: " << p.string();
  *out = ReadFile(p);
  if (out->size() != expectedSize)
    return ::testing::AssertionFailure() << "reference file " << p.string() << " has " << out->size()
                                         << " bytes, the tests expect " << expectedSize;
  return ::testing::AssertionSuccess();
}

// Sizes of the reference files.
constexpr size_t kFoxProDbfSize = 3977;
constexpr size_t kVfpDbfSize = 4239;
constexpr size_t kCdxSize = 6144;

// The reference tags' orders, as data/README.md lists them (record numbers
// in view order; DATESENT is descending).
inline constexpr const char* kDatesentOrder =
    "30 26 17 24 23 10 13 12 29 28 27 2 1 21 20 9 8 14 5 4 15 7 18 22 25 11 19 6";
inline constexpr const char* kSubjectOrder =
    "10 8 9 20 21 4 5 18 11 28 2 30 6 27 12 13 15 14 1 23 24 25 22 19 29 17 26 7";
inline constexpr const char* kArchivedOrder =
    "1 5 6 8 9 10 12 13 17 19 20 21 23 24 26 27 28 29 2 4 7 11 14 15 18 22 25 30";

// The numbers of a blank-separated list.
inline std::vector<int> Numbers(const std::string& text) {
  std::vector<int> out;
  std::istringstream in(text);
  int n;
  while (in >> n) out.push_back(n);
  return out;
}

}  // namespace tv::xbasetest
