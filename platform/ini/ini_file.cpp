/*
 * Holds an INI file as its list of text lines and answers each query by scanning them, so
 * comments, blank lines and key spelling survive a rewrite. Load or SetText fills the lines.
 * Readers find a section header, then a key before the next header, comparing names
 * case-insensitively in ASCII. Writes edit or insert lines in memory only, until Save writes the
 * whole text with CRLF endings to a temporary file and renames it over the original.
 */
#include "platform/ini/ini_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <fstream>
#include <sstream>

#include "platform/core/error_codes.h"

namespace tv {

namespace {

constexpr size_t npos = std::string::npos;

std::string_view Trim(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && (s[b] == ' ' || s[b] == '\t')) ++b;
  size_t e = s.size();
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// ASCII letters fold to upper case; bytes above 127 must match exactly.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// The name of a section header line, or nothing when the line is not one.
std::optional<std::string_view> SectionName(std::string_view line) {
  std::string_view t = Trim(line);
  if (t.empty() || t.front() != '[') return std::nullopt;
  size_t close = t.find(']');
  if (close == npos) return std::nullopt;
  // Text after the first ']' is ignored and the name is trimmed, so "[ Fax ] ; x" names "Fax". A
  // line starting with '[' that has no ']' is not a header.
  return Trim(t.substr(1, close - 1));
}

bool IsComment(std::string_view line) {
  std::string_view t = Trim(line);
  return !t.empty() && t.front() == ';';
}

// Splits a key line; nothing when the line holds no key.
std::optional<std::pair<std::string_view, std::string_view>> KeyValue(std::string_view line) {
  // These checks come first so that a header holding '=', such as "[a=b]", or a ';' comment is
  // never read as a key.
  if (IsComment(line) || SectionName(line)) return std::nullopt;
  // The first '=' splits the line: "a=b=c" gives key "a" and value "b=c".
  size_t eq = line.find('=');
  if (eq == npos) return std::nullopt;
  std::string_view key = Trim(line.substr(0, eq));
  if (key.empty()) return std::nullopt;
  return std::make_pair(key, Trim(line.substr(eq + 1)));
}

}  // namespace

TIniFile::TIniFile(std::filesystem::path path) : path_(std::move(path)) {}

int TIniFile::Load() {
  lines_.clear();
  std::error_code ec;
  // A missing file counts as an empty file, not an error, so WriteIniString can create it.
  if (!std::filesystem::exists(path_, ec)) return ecOK;
  std::ifstream in(path_, std::ios::binary);
  // ifstream need not set errno; when errno is 0, the fallback EACCES reports 5, access denied.
  if (!in) return FileErrorFromErrno(errno ? errno : EACCES);
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return ecDeviceReadError;
  SetText(text.str());
  return ecOK;
}

void TIniFile::SetText(std::string_view text) {
  lines_.clear();
  size_t start = 0;
  // A final line break adds no empty last line: "a\nb\n" gives two lines, while "a\n\nb" keeps the
  // blank one. Empty text gives no lines.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == npos ? npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines_.emplace_back(line);
    if (end == npos) break;
    start = end + 1;
  }
}

std::string TIniFile::Text() const {
  std::string out;
  for (const std::string& line : lines_) {
    out += line;
    // Every line, the last included, ends in CRLF, so a file read with LF endings or without a
    // final break is saved in CRLF form.
    out += "\r\n";
  }
  return out;
}

int TIniFile::Save() const {
  const std::string text = Text();
  std::filesystem::path temp = path_;
  // The temporary file sits beside the target so the rename stays on one file system; the process
  // id keeps two processes apart.
  temp += ".tmp" + std::to_string(::getpid());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return FileErrorFromErrno(errno);
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = FileErrorFromErrno(errno);
      ::close(fd);
      ::unlink(temp.c_str());
      return err;
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    int err = FileErrorFromErrno(errno);
    ::unlink(temp.c_str());
    return err;
  }
  // The original file is untouched until this rename replaces it whole, so a failed write or sync
  // leaves it as it was.
  if (::rename(temp.c_str(), path_.c_str()) != 0) {
    int err = FileErrorFromErrno(errno);
    ::unlink(temp.c_str());
    return err;
  }
  return ecOK;
}

size_t TIniFile::FindSection(std::string_view section) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    auto name = SectionName(lines_[i]);
    // The first header of that name wins; a later duplicate section is never read or written.
    if (name && SameName(*name, Trim(section))) return i;
  }
  return npos;
}

size_t TIniFile::FindKey(size_t header, std::string_view key) const {
  for (size_t i = header + 1; i < lines_.size(); ++i) {
    if (SectionName(lines_[i])) break;
    auto kv = KeyValue(lines_[i]);
    if (kv && SameName(kv->first, Trim(key))) return i;
  }
  return npos;
}

std::optional<std::string> TIniFile::Find(std::string_view section, std::string_view key) const {
  size_t header = FindSection(section);
  if (header == npos) return std::nullopt;
  size_t line = FindKey(header, key);
  if (line == npos) return std::nullopt;
  return std::string(KeyValue(lines_[line])->second);
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const {
  auto v = Find(section, key);
  return v ? *v : std::string(defaultValue);
}

int IniStringToInt(std::string_view text, int defaultValue) {
  text = Trim(text);
  if (text.empty()) return defaultValue;
  int base = 10;
  // A bare "0x" stays decimal and fails to parse, giving the default. Hex takes no sign, so "-0x1"
  // also gives the default.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  bool negative = false;
  // from_chars for an unsigned type takes no sign, so the sign is removed here; "+5" reads as 5.
  if (base == 10 && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return defaultValue;
  unsigned long long value = 0;
  auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // Trailing text or overflow falls back to the default: both "12abc" and "99999999999999999999"
  // give it.
  if (err != std::errc() || end != text.data() + text.size()) return defaultValue;
  if (base == 16) {
    // Hexadecimal values name a 32-bit pattern: 0xFFFFFFFF is -1.
    if (value > 0xFFFFFFFFull) return defaultValue;
    return static_cast<int>(static_cast<uint32_t>(value));
  }
  if (negative) {
    // One more than INT_MAX is allowed here, so "-2147483648" reads as INT_MIN, while "2147483648"
    // without the sign gives the default.
    if (value > static_cast<unsigned long long>(INT_MAX) + 1) return defaultValue;
    return static_cast<int>(-static_cast<long long>(value));
  }
  if (value > static_cast<unsigned long long>(INT_MAX)) return defaultValue;
  return static_cast<int>(value);
}

int TIniFile::ReadInteger(std::string_view section, std::string_view key,
                          int defaultValue) const {
  auto v = Find(section, key);
  return v ? IniStringToInt(*v, defaultValue) : defaultValue;
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
  return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TIniFile::WriteString(std::string_view section, std::string_view key,
                           std::string_view rawValue) {
  section = Trim(section);
  key = Trim(key);
  // A value is one line: a line break in it would end the key's line and
  // start another, read back as a key or section of its own.
  std::string value(rawValue);
  for (char& c : value)
    if (c == '\r' || c == '\n') c = ' ';
  size_t header = FindSection(section);
  if (header == npos) {
    lines_.push_back("[" + std::string(section) + "]");
    lines_.push_back(std::string(key) + "=" + value);
    return;
  }
  size_t line = FindKey(header, key);
  if (line != npos) {
    // Keep the key as it is spelled in the file; only the value changes.
    std::string spelled(KeyValue(lines_[line])->first);
    lines_[line] = spelled + "=" + value;
    return;
  }
  // After the last non-blank line of the section.
  size_t last = header;
  // Blank lines at the section's end stay after the new key. For "[A]", "x=1", "", "[B]", last is
  // 1, so "y=2" goes in at index 2, before the blank line.
  for (size_t i = header + 1; i < lines_.size(); ++i) {
    if (SectionName(lines_[i])) break;
    if (!Trim(lines_[i]).empty()) last = i;
  }
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(last + 1),
                std::string(key) + "=" + value);
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

std::vector<std::string> TIniFile::Sections() const {
  std::vector<std::string> out;
  for (const std::string& line : lines_) {
    if (auto name = SectionName(line)) out.emplace_back(*name);
  }
  return out;
}

std::vector<std::string> TIniFile::Keys(std::string_view section) const {
  std::vector<std::string> out;
  size_t header = FindSection(section);
  if (header == npos) return out;
  for (size_t i = header + 1; i < lines_.size(); ++i) {
    if (SectionName(lines_[i])) break;
    if (auto kv = KeyValue(lines_[i])) out.emplace_back(kv->first);
  }
  return out;
}

std::string ReadIniString(const std::filesystem::path& path, std::string_view section,
                          std::string_view key, std::string_view defaultValue) {
  TIniFile ini(path);
  // A load error is ignored here, so an unreadable file reads as the default.
  ini.Load();
  return ini.ReadString(section, key, defaultValue);
}

int WriteIniString(const std::filesystem::path& path, std::string_view section,
                   std::string_view key, std::string_view value) {
  TIniFile ini(path);
  // Stops on a load error so that an unreadable file is not overwritten by one holding only this
  // key.
  if (int err = ini.Load(); err != ecOK) return err;
  ini.WriteString(section, key, value);
  return ini.Save();
}

}  // namespace tv
