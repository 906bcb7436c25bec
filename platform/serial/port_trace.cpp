/*
 * Collects a port's traffic and events in memory and writes them to a file when asked.
 * TPortTrace::Record splits incoming bytes into entries by direction, time and line end; Trim then
 * keeps the byte count under maxBytes_. It does so by fixing a head of leading entries once and
 * cutting from the oldest entry after that head. Text formats the entries with TraceText and adds
 * a marker for the cut bytes. TPortLog::Add keeps time-stamped lines, and both classes reach their
 * states through the shared ChangeState, which calls the subclass's Drop.
 */
#include "platform/serial/port_trace.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>

#include "platform/core/error_codes.h"

namespace tv {

namespace {

// Bytes of one direction are joined into one trace line while they come
// within this many milliseconds of the line's start.
constexpr int64_t kJoinMs = 50;
// An entry takes no more bytes once it holds this many, so one trace line shows at most 64 bytes
// of traffic.
constexpr size_t kLineBytes = 64;

// The whole seconds are right-aligned in nine places and followed by three decimals: 12345 ms
// gives "       12.345".
std::string Seconds(int64_t ms) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%9lld.%03lld", static_cast<long long>(ms / 1000),
                static_cast<long long>(ms % 1000));
  return buf;
}

// An empty name fails with ecFileNotFound before anything is opened. A failed open maps errno
// through FileErrorFromErrno, and a failed write or flush gives ecDeviceWriteError.
int WriteFile(const std::string& fileName, const std::string& text, bool append) {
  if (fileName.empty()) return ecFileNotFound;
  std::ofstream out(fileName, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
  if (!out) return FileErrorFromErrno(errno);
  out << text;
  out.flush();
  if (!out) return ecDeviceWriteError;
  return 0;
}

}  // namespace

// Each byte becomes exactly one token: named controls first, then printable ASCII as itself, then
// <XX>. For example, 'O','K',0x0D,0xFF gives "OK<CR><FF>".
std::string TraceText(const uint8_t* data, size_t size) {
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    uint8_t b = data[i];
    switch (b) {
      case 0x0D: out += "<CR>"; continue;
      case 0x0A: out += "<LF>"; continue;
      case 0x10: out += "<DLE>"; continue;
      case 0x03: out += "<ETX>"; continue;
      case 0x11: out += "<XON>"; continue;
      case 0x13: out += "<XOFF>"; continue;
      case 0x00: out += "<NUL>"; continue;
      case '<': out += "<3C>"; continue;  // so that a literal '<' cannot be misread
      default: break;
    }
    if (b >= 0x20 && b < 0x7F) {
      out += static_cast<char>(b);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02X>", b);
      out += hex;
    }
  }
  return out;
}

void TPortTrace::SetMaxBytes(size_t maxBytes) {
  // A limit of 0 becomes 1. Trim applies the new limit at once to what is already held.
  maxBytes_ = maxBytes == 0 ? 1 : maxBytes;
  Trim();
}

void TPortTrace::Trim() {
  if (bytes_ <= maxBytes_) return;
  // This runs only on the first overflow. It counts whole leading entries that fit into half the
  // limit. With maxBytes_ 100 and entries of 30, 15 and 20 bytes, the first two fit (45 <= 50) and
  // headEntries_ becomes 2. Those entries are never cut afterwards.
  if (!headFixed_) {
    // The first half of the limit, in whole entries, stays: the call's start.
    headFixed_ = true;
    size_t head = 0;
    while (headEntries_ < entries_.size() &&
           head + entries_[headEntries_].bytes.size() <= maxBytes_ / 2)
      head += entries_[headEntries_++].bytes.size();
  }
  // Cuts from the oldest entry after the head: the whole entry when the excess covers it, else a
  // prefix. Every dropped byte is counted in leftOut_ for the marker in Text.
  while (bytes_ > maxBytes_ && entries_.size() > headEntries_) {
    Entry& first = entries_[headEntries_];
    size_t excess = bytes_ - maxBytes_;
    size_t cut = std::min(excess, first.bytes.size());
    if (cut == first.bytes.size()) {
      entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(headEntries_));
    } else {
      first.bytes.erase(0, cut);
    }
    bytes_ -= cut;
    leftOut_ += cut;
  }
}

// tlOn from tlOff starts afresh; from tlPause it resumes and keeps what was collected. tlDump and
// tlAppend drop the data and go off only after the write succeeded. A failed write leaves both the
// state and the data as they were.
int TTraceLogBase::ChangeState(TTraceLogState state, const std::string& fileName,
                               int notEnabled) {
  switch (state) {
    case tlOn:
      if (state_ == tlOff) {
        Drop();
        startMs_ = -1;
      }
      state_ = tlOn;
      return 0;
    case tlOff:
      Drop();
      state_ = tlOff;
      return 0;
    case tlClear:
      Drop();
      startMs_ = -1;
      state_ = tlOn;
      return 0;
    case tlPause:
      if (state_ == tlOff) return notEnabled;
      state_ = tlPause;
      return 0;
    case tlDump:
    case tlAppend: {
      if (state_ == tlOff) return notEnabled;
      int rc = WriteFile(fileName, Text(), state == tlAppend);
      if (rc != 0) return rc;
      Drop();
      startMs_ = -1;
      state_ = tlOff;
      return 0;
    }
  }
  return ecBadArgument;
}

int TPortTrace::SetState(TTraceLogState state, const std::string& fileName) {
  return ChangeState(state, fileName, ecTracingNotEnabled);
}

// Also resets the head and the left-out count, so the next overflow fixes a new head.
void TPortTrace::Drop() {
  entries_.clear();
  bytes_ = 0;
  headFixed_ = false;
  headEntries_ = 0;
  leftOut_ = 0;
}

// The first byte recorded sets startMs_. A byte joins the last entry when four things hold: the
// direction matches, it comes within kJoinMs of that entry's start, the entry is under kLineBytes,
// and the entry has not ended. Output "AT\r" ends at CR. A reply "\r\nOK\r\n" 20 ms later starts a
// new entry, and its leading "\r\n" does not end it, so "OK\r\n" joins. Trim runs once per call.
void TPortTrace::Record(int64_t nowMs, TTraceDir dir, const uint8_t* data, size_t size) {
  if (state_ != tlOn || size == 0) return;
  if (startMs_ < 0) startMs_ = nowMs;
  const uint8_t lineEnd = dir == TTraceDir::In ? 0x0A : 0x0D;
  for (size_t i = 0; i < size; ++i) {
    bool join = false;
    if (!entries_.empty()) {
      const Entry& last = entries_.back();
      // A line ends after its line end, unless it holds nothing but line
      // ends (the CR LF a modem sends before its reply).
      const bool ended = static_cast<uint8_t>(last.bytes.back()) == lineEnd &&
                         last.bytes.find_first_not_of("\r\n") != std::string::npos;
      join = last.dir == dir && nowMs - last.ms <= kJoinMs && last.bytes.size() < kLineBytes &&
             !ended;
    }
    if (!join) entries_.push_back({nowMs, dir, {}});
    entries_.back().bytes += static_cast<char>(data[i]);
    ++bytes_;
  }
  Trim();
}

// Times count from startMs_, or from 0 when nothing was recorded. The left-out marker goes just
// before the first entry after the head.
std::string TPortTrace::Text() const {
  std::string out = "Telvane port trace";
  if (!title_.empty()) out += ": " + title_;
  out += "\n";
  out += "  seconds dir  data (text as is; <CR> <LF> <DLE> <ETX> <XON> <XOFF> <NUL> by name;"
         " other bytes <hex>)\n";
  const int64_t start = startMs_ < 0 ? 0 : startMs_;
  for (size_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    if (i == headEntries_ && leftOut_ > 0)
      out += "          ... " + std::to_string(leftOut_) + " bytes left out (trace size limit) ...\n";
    out += Seconds(e.ms - start);
    out += e.dir == TTraceDir::In ? " in   " : " out  ";
    out += TraceText(reinterpret_cast<const uint8_t*>(e.bytes.data()), e.bytes.size());
    out += "\n";
  }
  return out;
}

int TPortLog::SetState(TTraceLogState state, const std::string& fileName) {
  return ChangeState(state, fileName, ecLoggingNotEnabled);
}

// A line carries its time as text. Past 100000 lines the oldest are dropped.
void TPortLog::Add(int64_t nowMs, const std::string& text) {
  if (state_ != tlOn) return;
  if (startMs_ < 0) startMs_ = nowMs;
  lines_.push_back(Seconds(nowMs - startMs_) + "  " + text);
  // The log holds events, not traffic; keep it from growing without end.
  while (lines_.size() > 100000) lines_.pop_front();
}

// Writes the title line followed by each collected line in order.
std::string TPortLog::Text() const {
  std::string out = "Telvane port log";
  if (!title_.empty()) out += ": " + title_;
  out += "\n";
  for (const std::string& line : lines_) out += line + "\n";
  return out;
}

}  // namespace tv
