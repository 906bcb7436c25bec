// The readable description from which a cover template is made, so that a
// designer writes templates in a text editor. One object per line, drawn in
// the order of the lines, positions and sizes in pixels from the top-left
// corner of the drawing area (1532 x 1960 pixels of the fax page):
//
//   # a comment
//   description "Classic: a bold FAX heading and the values in a ruled table"
//   text    x=0 y=0 font=Arial size=48 bold italic underline "FAX"
//   field   x=300 y=210 size=16 value=recipient
//   flags   x=0 y=900 size=12
//   message x=0 y=1000 w=1532 h=900 size=14
//   shape   x=0 y=0 w=1532 h=200 pen=3 shape=rounded corner=10 fill=none
//   line    x=0 y=300 w=1532 pen=3 dir=top
//   object  kind=7 x=0 y=0            (any kind, every value by number)
//
// Keys: x, y, w, h, font, size (points), pen (pixels), corner (percent of
// the larger side), shape (rectangle, rounded, ellipse or a number), fill
// (none, white, black, keep or a number), dir (top, left, up, down or a
// number), value (date, time, regarding, recipient, recipient-fax, sender,
// company, sender-fax, sender-voice or a number), kind (a number), and the
// words bold, italic, underline. A quoted text ("..." with \" and \\) is
// the object's text: what a text object shows, what a field shows when its
// value has no number 0 to 8.
#pragma once

#include <string>
#include <vector>

#include "app/covers/cover_design.h"

namespace tv {

struct TCoverDescription {
  std::string description;  // the template's description (".des")
  std::vector<CoverDesignObject> objects;
};

// Reads a description. False with `error` ("line N: why") at the first
// line that is not understood.
bool ParseCoverDescription(const std::string& text, TCoverDescription& out, std::string& error);

// Writes a design back as a description (values that equal the defaults
// are left out), so that existing design files can be edited as text.
std::string DescribeCoverDesign(const TCoverDescription& design);

// The design file's bytes: the texts in code page 1252 when all their
// characters have a code there (as older designs hold them), else UTF-8.
std::string CoverDesignBytes(const TCoverDescription& design);

}  // namespace tv
