// Drawing a cover sheet: the objects of its design (cover_design.h) with
// the cover's values (cover_values.h) on a white page of 1728 x 2156
// pixels, the drawing area's origin at (98, 98), fonts found through
// fontconfig ("Arial" is Liberation Sans), one bit per pixel; then coded
// into a one-page APF file.
#pragma once

#include <QImage>
#include <QString>
#include <filesystem>
#include <string>
#include <vector>

#include "app/covers/cover_design.h"
#include "app/covers/cover_values.h"

class QFont;

namespace tv {

inline constexpr int kCoverPageWidth = 1728;
inline constexpr int kCoverPageHeight = 2156;
// Offset of the drawing area from the page's top-left corner.
inline constexpr int kCoverAreaOrigin = 98;

// The importance-flag line as it is drawn, and the part of it up to and
// including the opening bracket of each flag, after which its "X" goes.
extern const char* const kCoverFlagLine;
std::string CoverFlagPrefix(int flag);

// The font of a design object: its face, its size in points turned into
// pixels as a screen of 96 pixels per inch does (20 points: 27 pixels),
// its styles; glyphs drawn without grey edges.
QFont CoverObjectFont(const CoverDesignObject& object);

// Draws the page: white, the objects in their order, the pixel at the
// bottom-right corner black. `message` is the editor's message (lines
// joined by "\r\n" or "\n"). Black pixels are black (0xff000000), all
// others white.
QImage DrawCoverPage(const std::vector<CoverDesignObject>& design, const TCoverValues& values,
                     const std::string& message);

// Draws the cover of the design file (a missing one gives a blank page)
// and codes it into `cover` (a new "COV" file in the send folder when
// empty), at fine resolution with the converter's default left margin.
// The file is written under a temporary name and takes its place only
// when complete, so that an existing cover survives a failure. Returns
// the cover's path; raises ETvException when it cannot be written.
std::filesystem::path RenderCoverSheet(const std::filesystem::path& cover,
                                       const std::filesystem::path& design,
                                       const TCoverValues& values, const std::string& message);

}  // namespace tv
