// A line sink for the T.4 decoders that keeps the byte count of each line
// that passed the width rule (216 or 256), so that a test can check how many
// lines a page has and how wide each is.
#pragma once

#include <cstdint>
#include <vector>

#include "images/t4/t4_decoder.h"

namespace tv::test {

struct LineWidths : t4::LineSink {
  std::vector<int> bytes;
  bool Line(const uint8_t*, int n) override {
    bytes.push_back(n);
    return true;
  }
};

}  // namespace tv::test
