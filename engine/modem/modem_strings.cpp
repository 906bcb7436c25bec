/*
 * Builds the AT texts the engine sends and reads values out of the modem's replies; each function
 * returns a new value and keeps no state.
 */
#include "engine/modem/modem_strings.h"

#include <cctype>

namespace tv {

std::string EngineInitString(bool detectBusy, bool blindDial) {
  // Busy detection with blind dialling gives X3, without blind dialling X4; without busy detection
  // X1 or X2.
  char level = detectBusy ? (blindDial ? '3' : '4') : (blindDial ? '1' : '2');
  return std::string("ATE0Q0V1X") + level + "S0=0S2=43";
}

namespace {
bool IsControl(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b < 0x20 || b == 0x7F;
}
}  // namespace

std::string DialString(bool toneDial, const std::string& prefix, const std::string& number) {
  std::string dial = std::string("ATD") + (toneDial ? 'T' : 'P');
  for (const std::string* part : {&prefix, &number}) {
    for (const char c : *part) {
      if (!IsControl(c)) dial += c;
    }
  }
  return dial;
}

std::string PrintableStationId(std::string_view id) {
  std::string out(id);
  for (char& c : out) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b > 0x7E) c = ' ';
  }
  return out;
}

std::string TrimControl(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) < 33) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) < 33) --end;
  return text.substr(begin, end - begin);
}

std::string ReplyValue(const std::string& reply) {
  // ':' wins over '=': "+FCLASS: 0,1,2" gives "0,1,2"; a reply with neither is trimmed whole.
  size_t cut = reply.find(':');
  if (cut == std::string::npos) cut = reply.find('=');
  std::string value = cut == std::string::npos ? reply : reply.substr(cut + 1);
  return TrimControl(value);
}

FaxClassSupport ParseFaxClassReply(const std::string& reply) {
  std::string value = ReplyValue(reply);
  FaxClassSupport support;
  support.class1 = value.find('1') != std::string::npos;
  // With 2.0 present a bare '2' test always matches, so class 2 needs "2,": "0,1,2,2.0" gives all
  // three, "0,1,2.0" no class 2.
  if (value.find("2.0") != std::string::npos) {
    support.class20 = true;
    support.class2 = value.find("2,") != std::string::npos;
  } else {
    support.class2 = value.find('2') != std::string::npos;
  }
  return support;
}

bool Contains(const std::string& line, const char* text) {
  return line.find(text) != std::string::npos;
}

std::string UpperCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace tv
