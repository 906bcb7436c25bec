// What the fuzz targets share: a scratch folder of the process's own for
// readers that take a path (the input goes into a file there first), and
// Check, which names a broken rule and stops the run.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// A broken rule names itself and stops the run.
#define Check(ok) \
  do {                                                                    \
    if (!(ok)) {                                                          \
      std::fprintf(stderr, "%s:%d: %s does not hold\n", __FILE__, __LINE__, #ok); \
      std::abort();                                                       \
    }                                                                     \
  } while (0)

namespace tv::fuzz {

// A folder of this process's own, made once and kept for its life.
inline const std::filesystem::path& ScratchFolder() {
  static const std::filesystem::path folder = [] {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::exists("/dev/shm", ec)
                                     ? std::filesystem::path("/dev/shm")
                                     : std::filesystem::temp_directory_path();
    std::filesystem::path f = base / ("tv-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(f);
    // Gone again when the run ends (its name kept apart from the static,
    // which may be destroyed first).
    static const auto* name = new std::filesystem::path(f);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(*name, ignored);
    });
    return f;
  }();
  return folder;
}

// Writes the bytes to `name` in the scratch folder; returns its path.
inline std::filesystem::path WriteScratchFile(const std::string& name, const uint8_t* data, size_t size) {
  const std::filesystem::path path = ScratchFolder() / name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return path;
}

}  // namespace tv::fuzz
