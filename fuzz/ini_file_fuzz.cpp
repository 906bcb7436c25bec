// The INI reader and writer on arbitrary text: every section and key that
// the reader lists must be found again, a value written must read back as
// written (trimmed, line breaks as blanks), also from the text as it is
// written to a file, no section may appear or go but the one written to,
// and the written text must read back to the same text.
//
// The first byte chooses a section, a key and a value from the rest of the
// input for the write; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/ini/ini_file.h"
#include "fuzz/fuzz_file.h"

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A piece of the input to use as a name or value: up to `max` bytes from
// `from`.
std::string Piece(std::string_view text, size_t from, size_t max) {
  if (from >= text.size()) return {};
  return std::string(text.substr(from, max));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t choice = data[0];
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  tv::TIniFile ini;
  ini.SetText(text);
  const std::string written = ini.Text();

  // The text as written reads back to itself.
  tv::TIniFile again;
  again.SetText(written);
  Check(again.Text() == written);

  // Every listed key is found, and reads the same through each reader.
  for (const std::string& section : ini.Sections()) {
    for (const std::string& key : ini.Keys(section)) {
      auto value = ini.Find(section, key);
      Check(value.has_value());
      Check(ini.ReadString(section, key, "") == *value);
      (void)ini.ReadInteger(section, key, 7);
      (void)ini.ReadBool(section, key, true);
    }
  }
  (void)tv::IniStringToInt(text.substr(0, 40), -3);

  // A write of a section, key and value taken from the text.
  const size_t at = text.empty() ? 0 : choice % text.size();
  std::string section = Piece(text, at, 1 + choice % 7);
  std::string key = Piece(text, at + 3, 1 + (choice >> 3) % 9);
  std::string value = Piece(text, at + 5, choice % 23);
  const std::vector<std::string> sectionsBefore = ini.Sections();
  ini.WriteString(section, key, value);
  // Names that cannot be written as names are not checked: an empty or
  // blank key, a key with '=' or a section with ']' or a line break.
  const bool nameable =
      !Trim(key).empty() && !Trim(section).empty() &&
      key.find_first_of("=\r\n") == std::string::npos && Trim(key).front() != ';' &&
      Trim(key).front() != '[' && section.find_first_of("]\r\n") == std::string::npos;
  if (nameable) {
    // A value reads back trimmed, its line breaks written as blanks.
    std::string stored = value;
    for (char& c : stored)
      if (c == '\r' || c == '\n') c = ' ';
    const std::string expected(Trim(stored));
    auto read = ini.Find(section, key);
    Check(read.has_value());
    Check(*read == expected);
    // The same text read back from the written form.
    tv::TIniFile reread;
    reread.SetText(ini.Text());
    Check(reread.ReadString(section, key, "\x01") == expected);
    // No section lost, none added but the one written to.
    const std::vector<std::string> sectionsAfter = reread.Sections();
    Check(sectionsAfter.size() >= sectionsBefore.size());
    Check(sectionsAfter.size() <= sectionsBefore.size() + 1);
  }
  return 0;
}
