#include "tools/telvane-line/line_page_stream.h"

namespace tv::line {

namespace {
// An EOL is at least this many zero bits followed by a one.
constexpr int kEolZeros = 11;
// RTC: six EOLs in a row.
constexpr int kRtcEols = 6;
// Bytes handed over stay in the buffer until this many have gathered.
constexpr size_t kCompactAt = 65536;
}  // namespace

void TTvPageStream::Add(const uint8_t* data, size_t n) {
  const size_t from = data_.size();
  data_.insert(data_.end(), data, data + n);
  Scan(from);
}

// Follows the bits from byte `from` on: rows, the EOLs at the end, and the
// last byte boundary inside the zeros before an EOL.
void TTvPageStream::Scan(size_t from) {
  for (size_t i = from; i < data_.size(); ++i) {
    const uint8_t byte = data_[i];
    for (int bit = 0; bit < 8; ++bit) {
      if (((byte >> bit) & 1) == 0) {
        ++zeros_;
        continue;
      }
      if (zeros_ >= kEolZeros) {
        // The byte boundary before this bit lies inside the EOL's zeros
        // (there are at least 11 of them, and at most 7 bits of this byte
        // come before the one).
        ready_ = i;
        if (code_) ++rows_;
        eols_ = code_ ? 1 : eols_ + 1;
        code_ = false;
      } else {
        code_ = true;
        eols_ = 0;
      }
      zeros_ = 0;
    }
  }
}

std::vector<uint8_t> TTvPageStream::TakeReady() {
  std::vector<uint8_t> out(data_.begin() + static_cast<std::ptrdiff_t>(taken_),
                           data_.begin() + static_cast<std::ptrdiff_t>(ready_));
  taken_ = ready_;
  if (taken_ >= kCompactAt) {
    data_.erase(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(taken_));
    ready_ -= taken_;
    taken_ = 0;
  }
  return out;
}

std::vector<uint8_t> TTvPageStream::TakeRest() {
  std::vector<uint8_t> out(data_.begin() + static_cast<std::ptrdiff_t>(taken_), data_.end());
  // The EOLs missing from RTC, after the zero bits that end the program's
  // last byte (fill before the first of them).
  uint32_t acc = 0;
  int bits = 0;
  for (int e = code_ ? 0 : eols_; e < kRtcEols; ++e) {
    for (int b = 0; b <= kEolZeros; ++b) {
      if (b == kEolZeros) acc |= 1u << bits;
      if (++bits == 8) {
        out.push_back(static_cast<uint8_t>(acc));
        acc = 0;
        bits = 0;
      }
    }
  }
  if (bits > 0) out.push_back(static_cast<uint8_t>(acc));
  if (code_) ++rows_;
  code_ = false;
  eols_ = kRtcEols;
  data_.clear();
  taken_ = ready_ = 0;
  return out;
}

}  // namespace tv::line
