// Page data on its way from the program through an emulated Class 2 or 2.0
// modem to the line.
//
// A real modem sends the program's T.4 stream as it arrives and keeps the
// line going with fill when the program falls behind. Fill (zero bits) is
// only allowed in front of an EOL, so the stream is handed to the line in
// pieces that each end inside the zeros before an EOL: zero bytes added
// after any piece lengthen that run of zeros and change no row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tv::line {

class TTvPageStream {
 public:
  // Bytes of the program's stream (DLE coding removed), first bit in each
  // byte's least significant bit.
  void Add(const uint8_t* data, size_t n);

  // Bytes that may go to the line now: all of them end where fill may
  // follow.
  size_t Ready() const { return ready_ - taken_; }
  // Bytes taken from the program and not yet handed to the line.
  size_t Held() const { return data_.size() - taken_; }
  // Hands over the ready bytes.
  std::vector<uint8_t> TakeReady();
  // The page is complete: hands over the rest, with the EOLs that make up
  // RTC when the program's stream does not end with it.
  std::vector<uint8_t> TakeRest();

  // Coded rows so far (rows between EOLs that hold code).
  int Rows() const { return rows_ + (code_ ? 1 : 0); }

 private:
  void Scan(size_t from);

  std::vector<uint8_t> data_;
  size_t taken_ = 0;  // bytes handed to the line
  size_t ready_ = 0;  // bytes before the last point where fill may go
  int zeros_ = 0;     // zero bits before the next bit
  bool code_ = false;  // a coded bit since the last EOL
  int eols_ = 0;       // EOLs since the last coded bit
  int rows_ = 0;
};

}  // namespace tv::line
