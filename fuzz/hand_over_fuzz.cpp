// The hand-over file reader on arbitrary files: it never crashes, counts
// at least the lines whose values it filled in, and the file written from
// what it read (each value made one line) reads back as exactly those
// three lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/intake/hand_over_file.h"
#include "fuzz/fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto path = tv::fuzz::WriteScratchFile("FAX.JFD", data, size);
  tv::THandOver values;
  const int lines = tv::ReadHandOverFile(path, values);
  if (lines < 0) std::abort();
  if ((lines < 3 && !values.subject.empty()) || (lines < 2 && !values.recipient.empty()) ||
      (lines < 1 && !values.phone.empty()))
    std::abort();
  const std::string text = tv::HandOverText(values);
  const auto again = tv::fuzz::WriteScratchFile("AGAIN.JFD", reinterpret_cast<const uint8_t*>(text.data()),
                                               text.size());
  tv::THandOver read;
  if (tv::ReadHandOverFile(again, read) != 3) std::abort();
  if (read.phone != tv::HandOverLine(values.phone) || read.recipient != tv::HandOverLine(values.recipient) ||
      read.subject != tv::HandOverLine(values.subject))
    std::abort();
  return 0;
}
