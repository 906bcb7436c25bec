// The hand-over file (".JFD") that the fax printer leaves beside each fax
// it prints into the send folder: line 1 the fax number, line 2 the
// recipient's name, line 3 the subject; further lines are ignored. The
// fax (".APF") of the same base name is complete before the hand-over file
// exists, so a hand-over file marks a pair that is ready to be taken in.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tv {

inline constexpr const char* kHandOverExtension = ".JFD";

struct THandOver {
  std::string phone;
  std::string recipient;
  std::string subject;
};

// Reads a hand-over file. Returns the number of lines it has (a last line
// without its line end counts), or -1 when it cannot be read. Lines end
// with LF or CR LF; a UTF-8 byte order mark is passed over; a line that is
// not UTF-8 is read as code page 1252. The fields of lines the file lacks
// stay empty.
int ReadHandOverFile(const std::filesystem::path& path, THandOver& values);

// A value as it may stand on one line of the file: line breaks, tabs and
// other control characters become blanks, so that no value can move the
// lines after it; blanks at both ends are dropped.
std::string HandOverLine(std::string_view value);

// The file's text: the three lines, each ended by CR LF.
std::string HandOverText(const THandOver& values);

}  // namespace tv
