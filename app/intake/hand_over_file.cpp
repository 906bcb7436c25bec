#include "app/intake/hand_over_file.h"

#include <fstream>
#include <iterator>

#include "platform/text/text_encoding.h"

namespace tv {

int ReadHandOverFile(const std::filesystem::path& path, THandOver& values) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return -1;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return -1;
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);

  std::string* fields[] = {&values.phone, &values.recipient, &values.subject};
  for (std::string* field : fields) field->clear();
  int lines = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const size_t next = end == std::string::npos ? text.size() : end + 1;
    if (end == std::string::npos) end = text.size();
    if (end > start && text[end - 1] == '\r') --end;
    // Whatever wrote the file, a value holds no control characters: they
    // would reach the table, the window and, in a fax number, the modem.
    if (lines < 3) *fields[lines] = HandOverLine(TextToUtf8(std::string_view(text).substr(start, end - start)));
    ++lines;
    start = next;
  }
  return lines;
}

std::string HandOverLine(std::string_view value) {
  std::string line;
  line.reserve(value.size());
  for (char c : value) {
    const auto b = static_cast<unsigned char>(c);
    line.push_back(b < 0x20 || b == 0x7F ? ' ' : c);
  }
  size_t first = line.find_first_not_of(' ');
  // A byte order mark opening the value would be taken for the file's own
  // and passed over when it stands on the first line: it goes, as blanks do.
  while (first != std::string::npos && line.compare(first, 3, "\xEF\xBB\xBF") == 0)
    first = line.find_first_not_of(' ', first + 3);
  if (first == std::string::npos) return {};
  return line.substr(first, line.find_last_not_of(' ') - first + 1);
}

std::string HandOverText(const THandOver& values) {
  return HandOverLine(values.phone) + "\r\n" + HandOverLine(values.recipient) + "\r\n" +
         HandOverLine(values.subject) + "\r\n";
}

}  // namespace tv
