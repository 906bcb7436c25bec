// Packs coded lines for the line. A stored line (an APF line record, or a
// line the engine codes itself) carries fill: its EOL is byte-aligned and
// a zero byte follows its codes. The line does not need that fill, so each
// line goes out as its EOL and its codes, bit after bit, with only the fill
// the far end's minimum scan-line time asks for (zero bits between the
// codes and the next EOL, as T.4 allows). Bits go least significant first,
// as APF page data and fax modems carry them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tv {

class LinePacker {
 public:
  // Appends one stored line of `width` pixels (EOL, codes, zero fill), or a
  // stored run of EOLs (the end of a page), and after a line the zero bits
  // that bring it to minimumBits (EOL included). False, with nothing
  // appended, when the bytes are neither: such bytes go as they are.
  bool AddLine(const uint8_t* line, size_t size, int width, int minimumBits);
  // Appends bytes as they are, after zero fill up to a whole byte.
  void AddBytes(const uint8_t* data, size_t size);
  // Zero fill up to a whole byte.
  void FillToByte();
  // Takes out the whole bytes packed so far; a partial byte stays.
  std::vector<uint8_t> TakeBytes();
  // Bits appended since the packer was made.
  uint64_t BitCount() const { return bitCount_; }

 private:
  void PutBit(int bit);
  void PutBits(const uint8_t* data, size_t from, size_t to);

  std::vector<uint8_t> bytes_;
  uint8_t partial_ = 0;
  int partialBits_ = 0;
  uint64_t bitCount_ = 0;
};

}  // namespace tv
