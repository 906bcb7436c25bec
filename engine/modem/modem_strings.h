// The texts the engine sends to the modem and the tests it applies to the
// modem's replies.
#pragma once

#include <string>
#include <string_view>

namespace tv {

// The engine's init string for the busy-detection and blind-dial options.
std::string EngineInitString(bool detectBusy, bool blindDial);

// "ATD", 'T' (tone) or 'P' (pulse), the prefix, the number. Control
// characters of the prefix and the number are left out: a number from a
// file or the phone book never ends the dial command and starts another.
std::string DialString(bool toneDial, const std::string& prefix, const std::string& number);

// A station id as the program keeps, stores and shows it: every character
// outside printable ASCII (control characters, NUL, bytes of other code
// pages) becomes a blank. An id sent by the far end can then neither end a
// modem command nor a line of a log, nor move a terminal's cursor.
std::string PrintableStationId(std::string_view id);

// Classes named in a reply to AT+FCLASS=?.
struct FaxClassSupport {
  bool class1 = false;
  bool class2 = false;
  bool class20 = false;
};
FaxClassSupport ParseFaxClassReply(const std::string& reply);

// The value of a reply: the text after the first ':' (or, without one, the
// first '='), trimmed.
std::string ReplyValue(const std::string& reply);

// Trims characters below 33 at both ends.
std::string TrimControl(const std::string& text);

bool Contains(const std::string& line, const char* text);

// The text with its ASCII letters in upper case.
std::string UpperCase(std::string text);

}  // namespace tv
