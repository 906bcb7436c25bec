// A new, empty folder for one test, removed with everything in it when the
// object goes. It lies in the system's folder for temporary files and its
// name is the given prefix followed by a unique part, so that test programs
// running side by side, and the cases of one program, never share a folder.
//
//   test::TempFolder temp("tv-engine-tx");
//   WriteApf(temp / "ONE.APF", {0});
#pragma once

#include <filesystem>
#include <string>

namespace tv::test {

class TempFolder {
 public:
  // Raises std::runtime_error, naming the folder, when it cannot be made.
  explicit TempFolder(const std::string& prefix = "telvane");
  // Removes the folder unless kept, also when a test took away the write
  // permission of a folder in it.
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // Leaves the folder in place (the logs of a failed test, say).
  void Keep() { keep_ = true; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
  bool keep_ = false;
};

}  // namespace tv::test
