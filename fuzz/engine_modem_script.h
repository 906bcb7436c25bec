// A fax modem on virtual time that answers from a script of replies, for
// the engine's fuzz target. Each time the engine ends a command (CR), a
// frame or page data (DLE ETX, DLE '.', DLE ','), or writes DC2, and each
// time it has been silent for two seconds, the modem takes the next step of
// the script; a step may pull in the steps after it at once.
//
// A step is an opcode byte followed by its operands:
//   bits 0-3  the kind (taken modulo 9):
//     0 a reply line from the table below            index
//     1 a line of the script's own bytes             length, bytes
//     2 raw bytes                                    length, bytes
//     3 an HDLC frame                                flags, control, length, info
//         flags: 1 final, 2 no DLE ETX (cut short), 4 ERROR after it
//         instead of OK, 8 no result line, 16 no address octet
//     4 a frame longer than the reply line           control, extra length
//     5 a flood: a pattern repeated                  count (x 64), length, pattern
//     6 page data, DLE-coded                         blocks (x 32 bytes), seed
//         (seed 0: zero bytes, as a training check); the seed's top bit
//         leaves out the closing DLE ETX
//     7 silence
//     8 DLE and one byte                             byte
//   bits 4-6  the delay before the step: 0, 10, 30, 100, 300, 1000, 3000 or
//             12000 ms
//   bit 7     the next step follows at once, without waiting for the engine
// A script that ends leaves the modem silent. With TELVANE_FUZZ_TRACE set in
// the environment, what the engine writes and when goes to standard error
// (for writing seeds).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/engine/virtual_port.h"

namespace tv::fuzzing {

inline const char* const kModemReplies[] = {
    "OK", "CONNECT", "ERROR", "NO CARRIER", "RING", "BUSY", "NO ANSWER", "VOICE",
    "NO DIALTONE", "+FCERROR", "+FCON", "+FCO",
    "+FDIS:1,5,0,2,0,0,0,0", "+FIS:0,3,1,2,0,0,0,0", "+FDCS:0,3,0,2,0,0,0,0",
    "+FCS:1,5,0,2,0,0,0,0", "+FCSI:\"12 34 567\"", "+FCI:\"+49 30 1\"", "+FTSI:\"CALLER 9\"",
    "+FTI:\"CALLER\"", "+FPTS:1", "+FPTS:2", "+FPTS:3,2200,0,0", "+FPTS:5", "+FPS:1",
    "+FPS:2", "+FET:0", "+FET:1", "+FET:2", "+FET:3", "+FHNG:0", "+FHNG:50", "+FHS:00",
    "+FHS:70", "0,1,2,2.0", "+FCLASS:0,1,2", "24,48,72,73,74,96,97,98,121,122,145,146",
    "+FDCS:1,5,1,2,0,0,0,7", "+FDIS:", "+FPTS:", "+FHNG", "RRIER", "+FCON:", "CONNECT 9600",
    "OK OK", "+FK", "+FDM", "DATA",
};

class ScriptedFaxModem : public test::VirtualPort {
 public:
  ScriptedFaxModem(const uint8_t* data, size_t size)
      : VirtualPort(true), script_(data), size_(size) {}

  int WriteBlock(const uint8_t* data, size_t size) override {
    if (size == 0) return 0;
    if (trace_) {
      std::fprintf(stderr, "%8.3f out ", static_cast<double>(now_) / 1000);
      for (size_t i = 0; i < size && i < 60; ++i)
        std::fprintf(stderr, data[i] >= 32 && data[i] < 127 ? "%c" : "<%02X>", data[i]);
      std::fprintf(stderr, size > 60 ? "... (%zu bytes)\n" : "\n", size);
    }
    lastWrite_ = now_;
    const uint8_t last = data[size - 1];
    bool answered = last == '\r' || (size == 1 && last == 0x12);
    if (!answered && (last == 0x03 || last == '.' || last == ',') && size >= 2) {
      // An odd run of DLEs before the last byte ends it; an even one is
      // doubled data.
      size_t dles = 0;
      for (size_t i = size - 1; i > 0 && data[i - 1] == 0x10; --i) ++dles;
      answered = dles % 2 == 1;
    }
    if (answered) Next();
    return 0;
  }

  // Runs the engine while the script lasts and then until `done` or an hour
  // more. False when it did not end, or when the engine spun.
  bool Play(const std::function<bool()>& done) {
    constexpr int64_t kIdleMs = 2000;
    while (at_ < size_ && !done()) {
      const int64_t limit = now_ + 3600 * 1000;
      const bool ok = RunUntil(
          [&] {
            return done() || (scheduled_.empty() && input_.empty() && now_ - lastWrite_ >= kIdleMs &&
                              now_ - lastStep_ >= kIdleMs);
          },
          limit);
      if (!ok) return false;
      if (!done()) Next();
    }
    return RunUntil(done, now_ + 3600 * 1000);
  }

 private:
  int Byte() { return at_ < size_ ? script_[at_++] : 0; }

  void Send(const std::vector<uint8_t>& bytes, int64_t delayMs) { ReplyBytes(bytes, delayMs); }

  void Line(const std::string& text, int64_t delayMs) {
    std::string framed = "\r\n" + text + "\r\n";
    Send(std::vector<uint8_t>(framed.begin(), framed.end()), delayMs);
  }

  // Takes the next step (and those chained to it).
  void Next() {
    static const int64_t kDelays[] = {0, 10, 30, 100, 300, 1000, 3000, 12000};
    bool chained = true;
    while (chained && at_ < size_) {
      lastStep_ = now_;
      const int op = Byte();
      chained = (op & 0x80) != 0;
      const int64_t delay = kDelays[(op >> 4) & 7];
      std::vector<uint8_t> out;
      switch ((op & 0x0F) % 9) {
        case 0:
          Line(kModemReplies[Byte() % std::size(kModemReplies)], delay);
          break;
        case 1: {
          std::string text;
          for (int n = Byte(); n > 0 && at_ < size_; --n) text.push_back(static_cast<char>(Byte()));
          Line(text, delay);
          break;
        }
        case 2:
          for (int n = Byte(); n > 0 && at_ < size_; --n) out.push_back(static_cast<uint8_t>(Byte()));
          Send(out, delay);
          break;
        case 3: {
          const int flags = Byte();
          const int control = Byte();
          std::vector<uint8_t> info;
          for (int n = Byte(); n > 0 && at_ < size_; --n) info.push_back(static_cast<uint8_t>(Byte()));
          Send(Frame(flags, static_cast<uint8_t>(control), info), delay);
          break;
        }
        case 4: {
          const int control = Byte();
          std::vector<uint8_t> info(static_cast<size_t>(126 + Byte()));
          for (size_t i = 0; i < info.size(); ++i) info[i] = static_cast<uint8_t>(i * 37 + 16);
          Send(Frame(1, static_cast<uint8_t>(control), info), delay);
          break;
        }
        case 5: {
          const size_t count = static_cast<size_t>(Byte()) * 64 + 1;
          std::vector<uint8_t> pattern;
          for (int n = 1 + Byte() % 8; n > 0 && at_ < size_; --n) pattern.push_back(static_cast<uint8_t>(Byte()));
          if (pattern.empty()) pattern.push_back('A');
          for (size_t i = 0; i < count; ++i) out.insert(out.end(), pattern.begin(), pattern.end());
          Send(out, delay);
          break;
        }
        case 6: {
          const size_t bytes = static_cast<size_t>(Byte()) * 32;
          const int seed = Byte();
          uint32_t state = static_cast<uint32_t>(seed & 0x7F) * 2654435761u;
          for (size_t i = 0; i < bytes; ++i) {
            state = state * 1103515245u + 12345u;
            const uint8_t b = (seed & 0x7F) == 0 ? 0 : static_cast<uint8_t>(state >> 16);
            out.push_back(b);
            if (b == 0x10) out.push_back(0x10);
          }
          if (!(seed & 0x80)) out.insert(out.end(), {0x10, 0x03});
          Send(out, delay);
          break;
        }
        case 7:
          Send({}, delay);
          break;
        case 8:
          Send({0x10, static_cast<uint8_t>(Byte())}, delay);
          break;
      }
    }
  }

  static std::vector<uint8_t> Frame(int flags, uint8_t control, const std::vector<uint8_t>& info) {
    std::vector<uint8_t> out;
    auto put = [&out](uint8_t b) {
      out.push_back(b);
      if (b == 0x10) out.push_back(0x10);
    };
    if (!(flags & 16)) put(0xFF);
    put((flags & 1) ? 0x13 : 0x03);
    put(control);
    for (uint8_t b : info) put(b);
    if (!(flags & 2)) out.insert(out.end(), {0x10, 0x03});
    if (!(flags & 8)) {
      const std::string result = (flags & 4) ? "\r\nERROR\r\n" : "\r\nOK\r\n";
      out.insert(out.end(), result.begin(), result.end());
    }
    return out;
  }

  const uint8_t* script_;
  size_t size_;
  size_t at_ = 0;
  int64_t lastWrite_ = 0;
  int64_t lastStep_ = 0;
  bool trace_ = std::getenv("TELVANE_FUZZ_TRACE") != nullptr;
};

}  // namespace tv::fuzzing
