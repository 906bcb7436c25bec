/*
 * Decodes and encodes cover designs. TValueReader walks a byte view with one forward-only cursor:
 * each read takes a tag byte, then the value that tag announces. ReadRecord pulls one object's 17
 * values through it in a fixed order, and ReadCoverDesign repeats that until the data ends or a
 * record fails. EncodeCoverDesign writes the same order back through PutInteger and PutString. A
 * failed read may already have consumed its tag, so nothing after a failed record is read.
 */
#include "app/covers/cover_design.h"

#include <fstream>
#include <optional>

namespace tv {

namespace {

// 4 << 20 is 4,194,304 bytes, the most that ReadCoverDesignFile reads from a file.
constexpr size_t kMaxDesignBytes = 4 << 20;

// Tags of the value encoding.
enum : uint8_t {
  vaNull = 0,
  vaList = 1,
  vaInt8 = 2,
  vaInt16 = 3,
  vaInt32 = 4,
  vaString = 6,
  vaFalse = 8,
  vaTrue = 9,
  vaLString = 12,
};

// Reads values from the data; every read fails (nothing) once the data is
// used up or holds something else than the value asked for.
class TValueReader {
 public:
  explicit TValueReader(std::string_view data) : data_(data) {}

  bool AtEnd() const { return pos_ >= data_.size(); }
  size_t Position() const { return pos_; }

  // The tag byte is consumed even when the caller then rejects it, so a failed Expect or Integer
  // leaves the cursor past the bad tag.
  std::optional<uint8_t> Tag() {
    if (AtEnd()) return std::nullopt;
    return static_cast<uint8_t>(data_[pos_++]);
  }
  bool Expect(uint8_t tag) {
    const auto t = Tag();
    return t && *t == tag;
  }
  // A string or Boolean tag here fails. Each width is sign-extended, so the byte 0xFF under tag 2
  // reads as -1.
  std::optional<int32_t> Integer() {
    const auto tag = Tag();
    if (!tag) return std::nullopt;
    switch (*tag) {
      case vaInt8: return Little(1, true);
      case vaInt16: return Little(2, true);
      case vaInt32: return Little(4, true);
      default: return std::nullopt;
    }
  }
  std::optional<std::string> String() {
    const auto tag = Tag();
    if (!tag) return std::nullopt;
    std::optional<int64_t> length;
    // Tag 6 reads a one-byte length and tag 12 a four-byte one. Both are read unsigned, so the
    // length is 0..4294967295. Any other tag leaves `length` empty and fails. Example: 6, 3, 'a',
    // 'b', 'c' gives "abc".
    if (*tag == vaString) length = Little(1, false);
    if (*tag == vaLString) length = Little(4, false);
    // A length beyond what is left is a damaged record, never an allocation.
    if (!length || *length < 0 || static_cast<uint64_t>(*length) > data_.size() - pos_) return std::nullopt;
    std::string value(data_.substr(pos_, static_cast<size_t>(*length)));
    pos_ += static_cast<size_t>(*length);
    return value;
  }
  // Only the tag byte: 9 is True, anything else False.
  std::optional<bool> Boolean() {
    // Only an exhausted buffer fails; every other byte is accepted.
    const auto tag = Tag();
    if (!tag) return std::nullopt;
    return *tag == vaTrue;
  }

 private:
  // A little-endian number of `bytes` bytes, sign-extended when `sign`.
  std::optional<int64_t> Little(size_t bytes, bool sign) {
    // The cursor does not move when too few bytes remain, and the read fails.
    if (data_.size() - pos_ < bytes) return std::nullopt;
    uint32_t value = 0;
    // Byte i goes to bits 8*i upward. Example: 0xFE 0xFF over 2 bytes gives 0xFFFE, which reads as
    // -2 with `sign`.
    for (size_t i = 0; i < bytes; ++i) value |= static_cast<uint32_t>(static_cast<uint8_t>(data_[pos_ + i])) << (8 * i);
    pos_ += bytes;
    // An unsigned four-byte value fits in int64_t, so a length read here is never negative.
    if (!sign) return value;
    if (bytes == 1) return static_cast<int8_t>(value);
    if (bytes == 2) return static_cast<int16_t>(value);
    return static_cast<int32_t>(value);
  }

  std::string_view data_;
  size_t pos_ = 0;
};

// The read order must match EncodeCoverDesign. On any failure the partly filled object is dropped
// and nothing is returned.
std::optional<CoverDesignObject> ReadRecord(TValueReader& in) {
  CoverDesignObject o;
  if (!in.Expect(vaList)) return std::nullopt;
  // The first five integers are the kind and the rectangle, in that order.
  for (int32_t* field : {&o.Kind, &o.Left, &o.Top, &o.Width, &o.Height}) {
    const auto v = in.Integer();
    if (!v) return std::nullopt;
    *field = *v;
  }
  for (std::string* field : {&o.Text, &o.FontName}) {
    auto v = in.String();
    if (!v) return std::nullopt;
    *field = std::move(*v);
  }
  // FontSize sits between the two strings and the three Booleans.
  const auto size = in.Integer();
  if (!size) return std::nullopt;
  o.FontSize = *size;
  for (bool* field : {&o.Bold, &o.Italic, &o.Underline}) {
    const auto v = in.Boolean();
    if (!v) return std::nullopt;
    *field = *v;
  }
  for (int32_t* field : {&o.ShapeKind, &o.Fill, &o.PenWidth, &o.LineDirection, &o.CornerPercent, &o.FieldIndex}) {
    const auto v = in.Integer();
    if (!v) return std::nullopt;
    *field = *v;
  }
  // The record must close with tag 0 right after its 17th value; an extra value there fails the
  // record.
  if (!in.Expect(vaNull)) return std::nullopt;
  return o;
}

// Least significant byte first. Example: 300 over 2 bytes gives 0x2C 0x01.
void PutLittle(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The smallest width that holds the value is used. Example: 127 takes tag 2, -129 takes tag 3,
// 40000 takes tag 4. Integer's sign extension reads each back unchanged.
void PutInteger(std::string& out, int32_t value) {
  if (value >= -128 && value <= 127) {
    out.push_back(static_cast<char>(vaInt8));
    PutLittle(out, static_cast<uint32_t>(value), 1);
  } else if (value >= -32768 && value <= 32767) {
    out.push_back(static_cast<char>(vaInt16));
    PutLittle(out, static_cast<uint32_t>(value), 2);
  } else {
    out.push_back(static_cast<char>(vaInt32));
    PutLittle(out, static_cast<uint32_t>(value), 4);
  }
}

void PutString(std::string& out, const std::string& value) {
  // A string of exactly 255 bytes still uses a one-byte length; 256 bytes switches to tag 12.
  if (value.size() <= 255) {
    out.push_back(static_cast<char>(vaString));
    PutLittle(out, static_cast<uint32_t>(value.size()), 1);
  } else {
    out.push_back(static_cast<char>(vaLString));
    PutLittle(out, static_cast<uint32_t>(value.size()), 4);
  }
  out += value;
}

}  // namespace

// Empty data gives no objects and `complete` true. A bad record gives the objects before it and
// `complete` false.
std::vector<CoverDesignObject> ReadCoverDesign(std::string_view data, bool* complete) {
  std::vector<CoverDesignObject> objects;
  TValueReader in(data);
  bool whole = true;
  while (!in.AtEnd()) {
    auto object = ReadRecord(in);
    if (!object) {
      whole = false;
      break;
    }
    objects.push_back(std::move(*object));
  }
  if (complete) *complete = whole;
  return objects;
}

std::vector<CoverDesignObject> ReadCoverDesignFile(const std::filesystem::path& path, bool* complete) {
  std::ifstream in(path, std::ios::binary);
  // An unopened file reports `complete` false, unlike empty data.
  if (!in) {
    if (complete) *complete = false;
    return {};
  }
  // A design is a few kilobytes; what lies beyond any sensible size is
  // not read (the record it cuts ends the design).
  std::string data(kMaxDesignBytes, '\0');
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  // The buffer is shrunk to the bytes actually read. A longer file is cut at kMaxDesignBytes, and
  // the record it cuts fails.
  data.resize(static_cast<size_t>(in.gcount()));
  return ReadCoverDesign(data, complete);
}

// Each object becomes tag 1, the values in ReadRecord's order, then tag 0. Booleans are a bare
// tag, 9 or 8.
std::string EncodeCoverDesign(const std::vector<CoverDesignObject>& objects) {
  std::string out;
  for (const CoverDesignObject& o : objects) {
    out.push_back(static_cast<char>(vaList));
    for (int32_t v : {o.Kind, o.Left, o.Top, o.Width, o.Height}) PutInteger(out, v);
    PutString(out, o.Text);
    PutString(out, o.FontName);
    PutInteger(out, o.FontSize);
    for (bool v : {o.Bold, o.Italic, o.Underline}) out.push_back(static_cast<char>(v ? vaTrue : vaFalse));
    for (int32_t v : {o.ShapeKind, o.Fill, o.PenWidth, o.LineDirection, o.CornerPercent, o.FieldIndex}) {
      PutInteger(out, v);
    }
    out.push_back(static_cast<char>(vaNull));
  }
  return out;
}

}  // namespace tv
