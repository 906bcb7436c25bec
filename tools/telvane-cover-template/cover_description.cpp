/*
 * Reads and writes the line-by-line text form of a cover design and turns a design into the bytes
 * of its file. ParseCoverDescription splits each line with Words and hands every line but a
 * description to ParseObject, which maps names to numbers through the TNamed tables.
 * DescribeCoverDesign walks the same tables backwards with NameOf, so the names it writes are the
 * ones the parser takes. Texts are held in UTF-8 while edited; CoverDesignBytes turns them into
 * code page 1252 where it can, just before EncodeCoverDesign.
 */
#include "tools/telvane-cover-template/cover_description.h"

#include <charconv>
#include <cstdint>
#include <map>
#include <sstream>

#include "platform/text/text_encoding.h"

namespace tv {

namespace {

// A word of the description and the number it stands for; each table is searched from its start,
// so the first entry with a matching name or value wins.
struct TNamed {
  const char* name;
  int32_t value;
};

constexpr TNamed kKinds[] = {{"text", okText},   {"shape", okShape},     {"line", okLine},
                             {"flags", okFlagLine}, {"field", okField}, {"message", okMessage}};
constexpr TNamed kShapes[] = {{"rectangle", 0}, {"rounded", 2}, {"ellipse", 4}};
constexpr TNamed kFills[] = {{"none", 0}, {"white", 1}, {"black", 2}, {"keep", 3}};
constexpr TNamed kDirections[] = {{"top", 0}, {"left", 1}, {"up", 2}, {"down", 3}};
constexpr TNamed kValues[] = {{"date", 0},          {"time", 1},   {"regarding", 2},
                              {"recipient", 3},     {"recipient-fax", 4}, {"sender", 5},
                              {"company", 6},       {"sender-fax", 7},    {"sender-voice", 8}};

// Takes only a whole decimal int32: "12" and "-3" give 12 and -3, while "12px", "+5", "" and a
// number beyond the int32 range fail, leaving `value` as it was.
bool Number(const std::string& word, int32_t& value) {
  const char* end = word.data() + word.size();
  const auto [at, ec] = std::from_chars(word.data(), end, value);
  return ec == std::errc() && at == end && !word.empty();
}

// A name of the table, or a number.
template <size_t N>
bool Named(const TNamed (&table)[N], const std::string& word, int32_t& value) {
  // Names are looked up before numbers, so "rounded" and "2" both give 2 for a shape, while
  // "round" is neither and fails.
  for (const TNamed& n : table) {
    if (word == n.name) {
      value = n.value;
      return true;
    }
  }
  return Number(word, value);
}

// Unlike Named, refuses numbers, so a line starting with "7" is refused instead of becoming an
// object of kind 7; any kind by number goes through "object kind=7".
bool IsKindName(const std::string& word) {
  for (const TNamed& n : kKinds) {
    if (word == n.name) return true;
  }
  return false;
}

// Falls back to the decimal number for a value without a name, which Named reads back as a number.
template <size_t N>
std::string NameOf(const TNamed (&table)[N], int32_t value) {
  for (const TNamed& n : table) {
    if (n.value == value) return n.name;
  }
  return std::to_string(value);
}

// Splits a line into words: bare words, key=value pairs and quoted texts
// (kept with their quotes, the escapes undone). False for an open quote.
bool Words(const std::string& line, std::vector<std::string>& words) {
  // Spaces and tabs end a word only outside quotes, so `font="Times New Roman" size=12` gives two
  // words, the first being `font="Times New Roman"`. A '#' ends the line only where a word would
  // begin; inside a word or a quote it is kept.
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
      continue;
    }
    if (line[i] == '#') break;
    std::string word;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      const char c = line[i++];
      if (c == '"') {
        quoted = !quoted;
        word += '"';
      } else if (quoted && c == '\\' && i < line.size()) {
        word += line[i++];
      } else {
        word += c;
      }
    }
    // An open quote refuses the whole line, even when earlier words were fine.
    if (quoted) return false;
    words.push_back(word);
  }
  return true;
}

bool IsQuoted(const std::string& word) { return word.size() >= 2 && word.front() == '"' && word.back() == '"'; }
// Needs a word that IsQuoted accepts; shorter words would give a negative length.
std::string Unquoted(const std::string& word) { return word.substr(1, word.size() - 2); }

// Undoes what Words does: `say "hi"` becomes `"say \"hi\""`, which Words turns back into `say
// "hi"` inside its quotes.
std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// `words` has at least one word here, as the caller skips empty lines. Fields not named on the
// line keep the values `o` came with.
bool ParseObject(const std::vector<std::string>& words, CoverDesignObject& o, std::string& why) {
  // A line starting with "object" names no kind itself, so it must give kind= somewhere.
  bool kindGiven = words[0] != "object";
  if (kindGiven && !(IsKindName(words[0]) && Named(kKinds, words[0], o.Kind))) {
    why = "unknown object \"" + words[0] + "\"";
    return false;
  }
  // Words are taken in order, so a repeated key, style or quoted text ends with the last one
  // given.
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (IsQuoted(word)) {
      o.Text = Unquoted(word);
      continue;
    }
    if (word == "bold" || word == "italic" || word == "underline") {
      (word == "bold" ? o.Bold : word == "italic" ? o.Italic : o.Underline) = true;
      continue;
    }
    const size_t eq = word.find('=');
    if (eq == std::string::npos) {
      why = "\"" + word + "\" is neither a key=value, a style nor a quoted text";
      return false;
    }
    const std::string key = word.substr(0, eq);
    std::string value = word.substr(eq + 1);
    // Lets a value hold spaces: `font="Courier New"` gives the font Courier New.
    if (IsQuoted(value)) value = Unquoted(value);
    bool ok = true;
    if (key == "font") {
      o.FontName = value;
    } else {
      // Built for each word, because its pointers lead into this `o`.
      const std::map<std::string, int32_t*> numbers = {
          {"x", &o.Left},     {"y", &o.Top},          {"w", &o.Width}, {"h", &o.Height},
          {"size", &o.FontSize}, {"pen", &o.PenWidth}, {"corner", &o.CornerPercent}, {"kind", &o.Kind}};
      if (auto it = numbers.find(key); it != numbers.end()) {
        ok = Number(value, *it->second);
        // A kind= both meets the need of an "object" line and overrides the kind of a named first
        // word.
        kindGiven = kindGiven || key == "kind";
      } else if (key == "shape") {
        ok = Named(kShapes, value, o.ShapeKind);
      } else if (key == "fill") {
        ok = Named(kFills, value, o.Fill);
      } else if (key == "dir") {
        ok = Named(kDirections, value, o.LineDirection);
      } else if (key == "value") {
        ok = Named(kValues, value, o.FieldIndex);
      } else {
        why = "unknown key \"" + key + "\"";
        return false;
      }
    }
    if (!ok) {
      why = "\"" + value + "\" is no value for " + key;
      return false;
    }
  }
  if (!kindGiven) {
    why = "an object line needs kind=N";
    return false;
  }
  return true;
}

}  // namespace

// `out` is cleared first, so after a failure it holds the objects of the lines before the faulty
// one.
bool ParseCoverDescription(const std::string& text, TCoverDescription& out, std::string& error) {
  out = TCoverDescription();
  std::istringstream in(text);
  std::string line;
  // Every line is counted, blank and comment lines too, so the number in `error` is the line an
  // editor shows.
  for (int number = 1; std::getline(in, line); ++number) {
    // Lets files saved with CRLF line ends parse like LF files.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> words;
    std::string why;
    if (!Words(line, words)) {
      why = "a quoted text is not closed";
    } else if (words.empty()) {
      continue;
    } else if (words[0] == "description") {
      if (words.size() == 2 && IsQuoted(words[1])) {
        out.description = Unquoted(words[1]);
        continue;
      }
      why = "description needs one quoted text";
    } else {
      CoverDesignObject object;
      if (ParseObject(words, object, why)) {
        out.objects.push_back(object);
        continue;
      }
    }
    error = "line " + std::to_string(number) + ": " + why;
    return false;
  }
  return true;
}

// Values equal to those of a default CoverDesignObject are left out, so reading the output back
// gives those defaults again.
std::string DescribeCoverDesign(const TCoverDescription& design) {
  std::ostringstream out;
  if (!design.description.empty()) out << "description " << Quote(design.description) << "\n\n";
  const CoverDesignObject defaults;
  for (const CoverDesignObject& o : design.objects) {
    // Kinds outside the named range, and okTextToo, are written as "object kind=N", since a bare
    // number as the first word would be refused on reading.
    const bool named = o.Kind >= okText && o.Kind <= okMessage && o.Kind != okTextToo;
    out << (named ? NameOf(kKinds, o.Kind) : "object kind=" + std::to_string(o.Kind));
    // x and y are always written, even when they equal the defaults.
    out << " x=" << o.Left << " y=" << o.Top;
    if (o.Width != defaults.Width) out << " w=" << o.Width;
    if (o.Height != defaults.Height) out << " h=" << o.Height;
    // Texts of existing designs may be in code page 1252; TextToUtf8 gives them to the description
    // as UTF-8.
    if (o.FontName != defaults.FontName) out << " font=" << Quote(TextToUtf8(o.FontName));
    if (o.FontSize != defaults.FontSize) out << " size=" << o.FontSize;
    if (o.Bold) out << " bold";
    if (o.Italic) out << " italic";
    if (o.Underline) out << " underline";
    if (o.ShapeKind != defaults.ShapeKind) out << " shape=" << NameOf(kShapes, o.ShapeKind);
    if (o.Fill != defaults.Fill) out << " fill=" << NameOf(kFills, o.Fill);
    if (o.PenWidth != defaults.PenWidth) out << " pen=" << o.PenWidth;
    if (o.LineDirection != defaults.LineDirection) out << " dir=" << NameOf(kDirections, o.LineDirection);
    if (o.CornerPercent != defaults.CornerPercent) out << " corner=" << o.CornerPercent;
    if (o.FieldIndex != defaults.FieldIndex) out << " value=" << NameOf(kValues, o.FieldIndex);
    if (!o.Text.empty()) out << " " << Quote(TextToUtf8(o.Text));
    out << "\n";
  }
  return out.str();
}

std::string CoverDesignBytes(const TCoverDescription& design) {
  std::vector<CoverDesignObject> objects = design.objects;
  for (CoverDesignObject& o : objects) {
    // Only the text and the font name are converted; a text with a character that code page 1252
    // lacks stays UTF-8.
    for (std::string* text : {&o.Text, &o.FontName}) {
      if (auto cp1252 = Utf8ToCp1252(*text)) *text = *cp1252;
    }
  }
  return EncodeCoverDesign(objects);
}

}  // namespace tv
