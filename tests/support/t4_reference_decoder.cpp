// The decoder that walks the designed code trees one bit per step, exactly
// by the reading rules (see images/t4/t4_decoder.h). It is the measure of the
// fast decoder: the tests and the fuzz target hold both to the same lines.
#include "tests/support/t4_reference_decoder.h"

#include <cstring>

namespace tv::t4 {

namespace {
constexpr int kRunLeaf = DecodeTree::kRunLeaf;
constexpr int kEolLeaf = DecodeTree::kEolLeaf;
}  // namespace

T4ReferenceDecoder::T4ReferenceDecoder() {
  std::memset(line_, 0, sizeof line_);
  StartPage();
}

void T4ReferenceDecoder::StartPage() {
  std::memset(line_, 0, sizeof line_);
  node_ = 0;
  colour_ = 0;
  waiting_ = true;
  skipOnes_ = false;
  ended_ = false;
  eolRun_ = 0;
  pos_ = 0;
  badCodes_ = 0;
}

FeedResult T4ReferenceDecoder::Feed(const uint8_t* data, size_t length, LineSink& sink) {
  if (ended_) return FeedResult::kPageEnd;
  const DecodeTree* trees[2] = {&WhiteTree(), &BlackTree()};
  for (size_t i = 0; i < length; ++i) {
    bool stop = false;
    for (int b = 0; b < 8; ++b) {
      const int bit = (data[i] >> b) & 1;
      if (skipOnes_) {
        if (bit) continue;
        skipOnes_ = false;
      }
      const DecodeTree& t = *trees[colour_];
      const int next = bit ? t.one[node_] : t.zero[node_];
      if (t.zero[next] == kRunLeaf) {
        const int run = t.one[next];
        node_ = 0;
        eolRun_ = 0;
        if (waiting_) continue;
        if (pos_ + run > kMaxLinePixels) continue;
        if (colour_) {
          for (int p = pos_; p < pos_ + run; ++p) line_[p >> 3] |= static_cast<uint8_t>(0x80 >> (p & 7));
        }
        pos_ += run;
        if (run < 64) colour_ ^= 1;
      } else if (t.zero[next] == kEolLeaf) {
        node_ = 0;
        eolRun_ += 1;
        if (waiting_) {
          waiting_ = false;
        } else if (!stop) {
          const int bytes = pos_ >> 3;
          if (pos_ > 0 && (bytes == 216 || bytes == 256)) {
            if (!sink.Line(line_, bytes)) stop = true;
          }
        }
        std::memset(line_, 0, static_cast<size_t>((pos_ + 7) >> 3));
        pos_ = 0;
        colour_ = 0;
        if (eolRun_ >= 3) {
          ended_ = true;
          return FeedResult::kPageEnd;
        }
      } else if (t.zero[next] == 0) {
        // No code continues here.
        badCodes_ += 1;
        node_ = 0;
        skipOnes_ = true;
      } else {
        node_ = next;
      }
    }
    // An abort ends the page after the byte in which it was asked for.
    if (stop) return FeedResult::kStopped;
  }
  return FeedResult::kNeedMore;
}

}  // namespace tv::t4
