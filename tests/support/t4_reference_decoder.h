// A T.4 decoder that walks the designed code trees (WhiteTree, BlackTree)
// one bit per step, following the reading rules of images/t4/t4_decoder.h
// as literally as possible. It is slow and serves as the measure of the fast
// T4Decoder: for any input both must give the same lines.
#pragma once

#include <cstddef>
#include <cstdint>

#include "images/t4/t4_decoder.h"

namespace tv::t4 {

class T4ReferenceDecoder {
 public:
  T4ReferenceDecoder();
  void StartPage();
  FeedResult Feed(const uint8_t* data, size_t length, LineSink& sink);
  FeedResult Finish(LineSink&) { return ended_ ? FeedResult::kPageEnd : FeedResult::kNeedMore; }
  int BadCodes() const { return badCodes_; }

 private:
  int node_ = 0;
  int colour_ = 0;
  bool waiting_ = true;
  bool skipOnes_ = false;
  bool ended_ = false;
  int eolRun_ = 0;
  int pos_ = 0;
  int badCodes_ = 0;
  uint8_t line_[kLineBufferBytes];
};

}  // namespace tv::t4
