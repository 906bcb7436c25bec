// Replays the inputs kept for one fuzz target through its entry point:
// every input that once made it fail, then its seeds. The target checks its
// own rules and stops the program when one is broken.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

// The files of fuzz/<kind>/<target>/, in name order.
std::vector<fs::path> Inputs(const std::string& kind) {
  std::vector<fs::path> files;
  const fs::path dir = fs::path(TELVANE_FUZZ_FOLDER) / kind / TELVANE_FUZZ_TARGET;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

void Replay(const std::string& kind) {
  const std::vector<fs::path> files = Inputs(kind);
  if (files.empty()) GTEST_SKIP() << "no " << kind << " kept for " << TELVANE_FUZZ_TARGET;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(0, LLVMFuzzerTestOneInput(bytes.data(), bytes.size()));
  }
}

TEST(FuzzInputs, InputsThatOnceFailedRunClean) { Replay("regressions"); }

TEST(FuzzInputs, SeedsRunClean) { Replay("seeds"); }

}  // namespace
