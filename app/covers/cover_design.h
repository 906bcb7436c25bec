// Cover sheet designs (".FCT" files): a sequence of object records, each
// drawn onto the cover page by its kind (cover_render.h). A record is a
// list of exactly 17 values in a tagged binary encoding: one tag byte, then
// the value.
//
//   tag  value                               tag  value
//    1   start of a list                      6   string: length byte, bytes
//    0   end of a list                       12   string: 32-bit length, bytes
//    2   8-bit integer                        9   True
//    3   16-bit integer, little-endian        8   False (any tag other than 9
//    4   32-bit integer, little-endian            read as a Boolean is False)
//
// A design is read from its start until a record cannot be read: the end
// of the file, or a malformed record (a wrong tag, a value cut short, a
// string longer than what is left), ends the design; the records before
// it stand.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tv {

// Kinds of design objects; other values are read and passed over.
enum TCoverObjectKind : int32_t {
  okText = 0,     // 0 and 1: a text
  okTextToo = 1,
  okShape = 2,
  okLine = 3,
  okFlagLine = 4,  // the importance flags
  okField = 5,     // a cover value
  okMessage = 6,   // the message, word-wrapped in its rectangle
};

// ShapeKind: 0 or 1 rectangle, 2 or 3 rounded rectangle, 4 or 5 ellipse.
// Fill: 0 transparent, 1 white, 2 black, other: as the previous object left it.
// LineDirection: 0 top edge, 1 left edge, 2 bottom-left to top-right,
// 3 top-left to bottom-right.
struct CoverDesignObject {
  int32_t Kind = okText;
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  std::string Text;      // as stored: UTF-8, or code page 1252 in older designs
  std::string FontName = "Arial";
  int32_t FontSize = 20;  // points
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  int32_t ShapeKind = 0;
  int32_t Fill = 0;
  int32_t PenWidth = 1;
  int32_t LineDirection = 0;
  int32_t CornerPercent = 0;
  int32_t FieldIndex = 0;

  bool operator==(const CoverDesignObject&) const = default;
};

// The records of a design, up to the first that cannot be read. `complete`
// (when given) tells whether the data ended right after a whole record.
std::vector<CoverDesignObject> ReadCoverDesign(std::string_view data, bool* complete = nullptr);
// The same from a file; a missing or unreadable file is an empty design.
std::vector<CoverDesignObject> ReadCoverDesignFile(const std::filesystem::path& path,
                                                   bool* complete = nullptr);

// Encodes records: each integer with the smallest tag that holds it, each
// string with tag 6 up to 255 bytes and tag 12 above.
std::string EncodeCoverDesign(const std::vector<CoverDesignObject>& objects);

}  // namespace tv
