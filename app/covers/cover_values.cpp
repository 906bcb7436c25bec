/*
 * Converts cover values to and from the text of a cover-value file: the flags as five characters,
 * the message as lines, and the whole file as template, flag text and message lines, each line
 * ending in CR LF.
 */
#include "app/covers/cover_values.h"

#include <fstream>
#include <iterator>

#include "platform/ini/ini_file.h"
#include "platform/text/text_encoding.h"

namespace tv {

const char* const kCoverFlagNames[kCoverFlagCount] = {"Urgent", "For Review", "Please Comment",
                                                       "Please Reply", "Please Recycle"};

const std::string* TCoverValues::Field(int index) const {
  // The order here gives the field index, 0 DateText to 8 SenderVoice, as the header lists it.
  const std::string* fields[kCoverFieldCount] = {&DateText,     &TimeText,   &Regarding,
                                                 &Recipient,    &RecipientFax, &SenderName,
                                                 &SenderCompany, &SenderFax,  &SenderVoice};
  return index >= 0 && index < kCoverFieldCount ? fields[index] : nullptr;
}

bool TCoverValues::AnyFlag() const {
  for (bool flag : Flags) {
    if (flag) return true;
  }
  return false;
}

std::string CoverFlagText(const TCoverValues& values) {
  std::string text;
  // One character per flag in Flags order: with only Urgent and Please Reply set the text is "X  X
  // ".
  for (bool flag : values.Flags) text += flag ? 'X' : ' ';
  return text;
}

bool ApplyCoverFlagText(const std::string& text, TCoverValues& values) {
  if (text.size() != kCoverFlagCount) return false;
  // Only an upper-case 'X' sets a flag; any other character, 'x' included, clears it.
  for (int i = 0; i < kCoverFlagCount; ++i) values.Flags[i] = text[static_cast<size_t>(i)] == 'X';
  return true;
}

std::vector<std::string> SplitMessage(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // A final line end opens no empty line: "a\r\nb\n" gives {"a", "b"}, while "a\n\nb" keeps its
  // empty middle line; empty text gives no lines.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const size_t next = end == std::string::npos ? text.size() : end + 1;
    if (end == std::string::npos) end = text.size();
    if (end > start && text[end - 1] == '\r') --end;
    lines.push_back(text.substr(start, end - start));
    start = next;
  }
  return lines;
}

std::string JoinMessage(const std::vector<std::string>& lines) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += lines[i];
  }
  return text;
}

bool ReadCoverFile(const std::filesystem::path& path, TCoverFile& file) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> lines = SplitMessage(text);
  for (std::string& line : lines) line = TextToUtf8(line);
  // Reset first, so lines the file lacks leave empty fields rather than those of an earlier read.
  file = TCoverFile();
  if (lines.size() > 0) file.templateName = lines[0];
  if (lines.size() > 1) file.flagText = lines[1];
  if (lines.size() > 2) file.message.assign(lines.begin() + 2, lines.end());
  return true;
}

bool WriteCoverFile(const std::filesystem::path& path, const TCoverFile& file) {
  // The last line ends with CR LF too; SplitMessage drops that final end again on reading.
  std::string text = file.templateName + "\r\n" + file.flagText + "\r\n";
  for (const std::string& line : file.message) text += line + "\r\n";
  // The program's one atomic writer of whole text files.
  TIniFile writer(path);
  writer.SetText(text);
  return writer.Save() == 0;
}

std::filesystem::path CoverFileOf(const std::filesystem::path& cover) {
  // A copy is changed, not `cover`; a name without an extension gets ".FCD" appended.
  return std::filesystem::path(cover).replace_extension(".FCD");
}

}  // namespace tv
