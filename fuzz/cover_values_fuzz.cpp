// The cover-value file reader on arbitrary files: it never crashes, and
// what it read is written and read back the same (template name, flag
// text and message lines), so that editing a cover again keeps it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/covers/cover_values.h"
#include "fuzz/fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto path = tv::fuzz::WriteScratchFile("COVER.FCD", data, size);
  tv::TCoverFile file;
  if (!tv::ReadCoverFile(path, file)) std::abort();
  // Lines never hold a line feed: each is one line of the file.
  for (const auto& line : file.message)
    if (line.find('\n') != std::string::npos) std::abort();
  tv::TCoverValues values;
  tv::ApplyCoverFlagText(file.flagText, values);
  const auto again = tv::fuzz::ScratchFolder() / "AGAIN.FCD";
  if (!tv::WriteCoverFile(again, file)) std::abort();
  tv::TCoverFile read;
  if (!tv::ReadCoverFile(again, read)) std::abort();
  if (read.templateName != file.templateName || read.flagText != file.flagText || read.message != file.message)
    std::abort();
  return 0;
}
