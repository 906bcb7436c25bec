// The cover design reader on arbitrary files: a damaged design must end in
// the records read before it, never in a crash, a hang or a huge
// allocation; what it read must encode and read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/covers/cover_design.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bool complete = false;
  const auto objects = tv::ReadCoverDesign(std::string_view(reinterpret_cast<const char*>(data), size), &complete);
  bool again = false;
  if (tv::ReadCoverDesign(tv::EncodeCoverDesign(objects), &again) != objects || !again) std::abort();
  return 0;
}
