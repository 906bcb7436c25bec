// The values a cover sheet shows, and the cover-value file (".FCD") kept
// beside each cover in the send folder, from which the cover is edited
// again: line 1 the template's design file name, line 2 the five
// importance flags ("X" or a blank each, in the order Urgent, For Review,
// Please Comment, Please Reply, Please Recycle), lines 3 and on the
// message. Lines end with CR LF. Date, time and sender are not kept: they
// are taken afresh whenever the cover is drawn.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tv {

// The template used when none has been chosen.
inline constexpr const char* kDefaultCoverTemplate = "zt0001.fct";

// The number of importance flags and of texts a field object can show.
inline constexpr int kCoverFlagCount = 5;
inline constexpr int kCoverFieldCount = 9;

struct TCoverValues {
  std::string DateText;       // 0
  std::string TimeText;       // 1
  std::string Regarding;      // 2
  std::string Recipient;      // 3
  std::string RecipientFax;   // 4
  std::string SenderName;     // 5
  std::string SenderCompany;  // 6
  std::string SenderFax;      // 7
  std::string SenderVoice;    // 8
  // Urgent, For Review, Please Comment, Please Reply, Please Recycle.
  bool Flags[kCoverFlagCount] = {};

  // Cover value number index (0..8); nothing for another index.
  const std::string* Field(int index) const;
  bool AnyFlag() const;
};

// The captions of the flags, in their order.
extern const char* const kCoverFlagNames[kCoverFlagCount];

// "X" for a set flag, a blank for another: five characters.
std::string CoverFlagText(const TCoverValues& values);
// Sets the flags from a flag text of exactly five characters ("X" set);
// any other text changes nothing. True when it was applied.
bool ApplyCoverFlagText(const std::string& text, TCoverValues& values);

struct TCoverFile {
  std::string templateName;          // bare design file name
  std::string flagText;              // as stored
  std::vector<std::string> message;  // its lines
};

// Reads a cover-value file; false when it cannot be read. Lines may end
// with CR LF or LF; lines not in UTF-8 are read as code page 1252.
bool ReadCoverFile(const std::filesystem::path& path, TCoverFile& file);
// Writes it in full under a temporary name, then in place; false (and the
// old file whole) when that fails.
bool WriteCoverFile(const std::filesystem::path& path, const TCoverFile& file);

// The cover-value file of a cover: the cover's path with ".FCD".
std::filesystem::path CoverFileOf(const std::filesystem::path& cover);

// The message as one text with lines joined by "\r\n", and back.
std::string JoinMessage(const std::vector<std::string>& lines);
std::vector<std::string> SplitMessage(const std::string& text);

}  // namespace tv
