/*
 * Converts text between UTF-8 and Windows code page 1252, and cuts UTF-8 text to a byte limit.
 * Utf8Char decodes and checks one character, and both IsUtf8 and Utf8ToCp1252 rely on it;
 * AppendUtf8 writes one code point back out. TextToUtf8 keeps valid UTF-8 as it is and otherwise
 * reads every byte as code page 1252. Utf8ToCp1252 gives nothing as soon as one character has no
 * single-byte code.
 */
#include "platform/text/text_encoding.h"

#include <cstdint>

namespace tv {

namespace {

// Code page 1252 characters of the codes 128..159 (0 where it has none).
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Writes one to three bytes, which is enough here because every code point it gets comes from a
// single byte or from kCp1252High, so all are below 0x10000. Example: 0x20AC gives 0xE0|0x2, then
// 0x80|0x02 and 0x80|0x2C, that is E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The length of the UTF-8 character at text[i] with its code point, or 0
// when no valid character starts there.
size_t Utf8Char(std::string_view text, size_t i, uint32_t& cp) {
  const auto b = static_cast<unsigned char>(text[i]);
  size_t extra;
  if (b < 0x80) {
    cp = b;
    return 1;
  } else if ((b & 0xE0) == 0xC0) {
    extra = 1;
    cp = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    extra = 2;
    cp = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    extra = 3;
    cp = b & 0x07;
  } else {
    return 0;
  }
  // The lead byte needs `extra` more bytes after it; fewer bytes left than that means the
  // character is cut off.
  if (text.size() - i <= extra) return 0;
  for (size_t k = 1; k <= extra; ++k) {
    const auto c = static_cast<unsigned char>(text[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  // Overlong forms and surrogates are not UTF-8.
  if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) ||
      cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0;
  }
  return extra + 1;
}

}  // namespace

bool IsUtf8(std::string_view text) {
  uint32_t cp;
  for (size_t i = 0; i < text.size();) {
    const size_t n = Utf8Char(text, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string Cp1252ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // Codes 128..159 with a table entry take that character. Every other byte, the five unmapped
    // codes included, is its own code point, so 0x80 becomes U+20AC while 0xE9 stays U+00E9.
    const uint32_t cp = b >= 0x80 && b < 0xA0 && kCp1252High[b - 0x80] ? kCp1252High[b - 0x80] : b;
    AppendUtf8(out, cp);
  }
  return out;
}

std::string TextToUtf8(std::string_view raw) {
  return IsUtf8(raw) ? std::string(raw) : Cp1252ToUtf8(raw);
}

std::optional<std::string> Utf8ToCp1252(std::string_view text) {
  std::string out;
  uint32_t cp;
  for (size_t i = 0; i < text.size();) {
    const size_t n = Utf8Char(text, i, cp);
    if (n == 0) return std::nullopt;
    i += n;
    // ASCII and U+00A0..U+00FF keep their number as the byte. U+0080..U+009F fall through to the
    // table, find no entry equal to them and so give nothing.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      out.push_back(static_cast<char>(cp));
      continue;
    }
    bool found = false;
    for (int k = 0; k < 32 && !found; ++k) {
      if (kCp1252High[k] == cp) {
        // The table index k is the byte's distance from 0x80, so U+20AC becomes 0x80.
        out.push_back(static_cast<char>(0x80 + k));
        found = true;
      }
    }
    if (!found) return std::nullopt;
  }
  return out;
}

std::string CutUtf8(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  size_t end = maxBytes;
  // Back over continuation bytes to the start of the character that does
  // not fit.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

}  // namespace tv
