#include "engine/transmit/line_packer.h"

#include <algorithm>
#include <array>

#include "images/t4/t4_codes.h"

namespace tv {

namespace {

constexpr size_t kEolZeros = 11;  // an EOL is eleven zeros and a one
constexpr int kMaxCodeBits = 13;

int BitAt(const uint8_t* data, size_t pos) { return (data[pos >> 3] >> (pos & 7)) & 1; }

// The first one bit from pos on; `bits` when there is none.
size_t NextOne(const uint8_t* data, size_t bits, size_t pos) {
  while (pos < bits && !BitAt(data, pos)) ++pos;
  return pos;
}

struct RunCode {
  uint16_t value;  // most significant bit first: the bit sent first
  int run;
  bool makeUp;
};

// The codes of one colour, by their length in bits.
using ColourCodes = std::array<std::vector<RunCode>, kMaxCodeBits + 1>;

ColourCodes BuildCodes(int colour) {
  const t4::T4Code* terminating = colour ? t4::kBlackTerminating : t4::kWhiteTerminating;
  const t4::T4Code* makeUp = colour ? t4::kBlackMakeUp : t4::kWhiteMakeUp;
  ColourCodes codes;
  for (int run = 0; run < 64; ++run)
    codes[terminating[run].length].push_back({terminating[run].value, run, false});
  for (int i = 0; i < 40; ++i)
    codes[makeUp[i].length].push_back({makeUp[i].value, 64 * (i + 1), true});
  return codes;
}

const ColourCodes& CodesOf(int colour) {
  static const ColourCodes white = BuildCodes(0);
  static const ColourCodes black = BuildCodes(1);
  return colour ? black : white;
}

// Reads the run code of the colour at pos and moves past it; false when
// the bits there start none.
bool ReadRunCode(const uint8_t* data, size_t bits, size_t& pos, int colour, RunCode& code) {
  const ColourCodes& codes = CodesOf(colour);
  uint16_t value = 0;
  for (int length = 1; length <= kMaxCodeBits && pos + length <= bits; ++length) {
    value = static_cast<uint16_t>(value << 1 | BitAt(data, pos + length - 1));
    for (const RunCode& c : codes[length]) {
      if (c.value == value) {
        code = c;
        pos += length;
        return true;
      }
    }
  }
  return false;
}

}  // namespace

bool LinePacker::AddLine(const uint8_t* line, size_t size, int width, int minimumBits) {
  const size_t bits = size * 8;
  const size_t firstOne = NextOne(line, bits, 0);
  if (firstOne >= bits || firstOne < kEolZeros) return false;
  const size_t start = firstOne - kEolZeros;  // the EOL's first bit
  size_t pos = firstOne + 1;

  // A run of EOLs (the end of a page): nothing but EOLs and zero fill.
  size_t next = NextOne(line, bits, pos);
  if (next < bits && next - pos >= kEolZeros) {
    int eols = 1;
    for (; next < bits; next = NextOne(line, bits, pos)) {
      if (next - pos < kEolZeros) return false;
      ++eols;
      pos = next + 1;
    }
    for (int i = 0; i < eols; ++i) {
      for (size_t z = 0; z < kEolZeros; ++z) PutBit(0);
      PutBit(1);
    }
    return true;
  }

  // One line: run codes from white on, colours taking turns at each
  // terminating code, until they cover the width; then only fill.
  int pixels = 0;
  int colour = 0;
  for (;;) {
    RunCode code{};
    if (!ReadRunCode(line, bits, pos, colour, code)) return false;
    pixels += code.run;
    if (pixels > width) return false;
    if (code.makeUp) continue;
    if (pixels == width) break;
    colour ^= 1;
  }
  if (NextOne(line, bits, pos) < bits) return false;
  PutBits(line, start, pos);
  for (size_t n = pos - start; n < static_cast<size_t>(std::max(minimumBits, 0)); ++n) PutBit(0);
  return true;
}

void LinePacker::AddBytes(const uint8_t* data, size_t size) {
  FillToByte();
  bytes_.insert(bytes_.end(), data, data + size);
  bitCount_ += 8 * size;
}

void LinePacker::FillToByte() {
  while (partialBits_ != 0) PutBit(0);
}

std::vector<uint8_t> LinePacker::TakeBytes() {
  std::vector<uint8_t> taken;
  taken.swap(bytes_);
  return taken;
}

void LinePacker::PutBit(int bit) {
  partial_ = static_cast<uint8_t>(partial_ | bit << partialBits_);
  ++bitCount_;
  if (++partialBits_ == 8) {
    bytes_.push_back(partial_);
    partial_ = 0;
    partialBits_ = 0;
  }
}

void LinePacker::PutBits(const uint8_t* data, size_t from, size_t to) {
  for (size_t pos = from; pos < to; ++pos) PutBit(BitAt(data, pos));
}

}  // namespace tv
