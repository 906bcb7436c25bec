/*
 * Parses xBase key and filter expressions against a table's field layout into a typed tree of
 * Nodes, then evaluates that tree on raw record bytes. Parser is a recursive-descent parser that
 * checks operand types and works out the width of every character result as it builds.
 * Expression::Parse runs it once and marks trees made only of full-width parts, so KeyInto can
 * copy their bytes straight into a key. Eval builds Values for any tree, and EvalLogical serves
 * filter conditions. KeyInto turns a result into a fixed-length key that sorts bytewise:
 * blank-padded text, 'T'/'F', or the 8-byte form from EncodeNumberKey. Dates are Julian day
 * numbers, with 0 as the blank date.
 */
#include "platform/xbase/xbase_expression.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/core/error_codes.h"
#include "platform/core/exceptions.h"

namespace tv::xbase {

// Integer day count, counted from March so that the leap day falls at the end of the counted year.
// Example: 2000-01-01 gives a=1, y=6799, m=10, and 1+306+2481635+1699-67+16-32045 = 2451545. The
// day is not checked against the month, so 31 April gives the number of 1 May.
int64_t JulianDay(int year, int month, int day) {
  int64_t a = (14 - month) / 12;
  int64_t y = year + 4800 - a;
  int64_t m = month + 12 * a - 3;
  return day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
}

// Inverse of JulianDay for positive day numbers; 2451545 gives 2000, 1, 1.
void CivilFromJulianDay(int64_t jdn, int& year, int& month, int& day) {
  int64_t a = jdn + 32044;
  int64_t b = (4 * a + 3) / 146097;
  int64_t c = a - 146097 * b / 4;
  int64_t d = (4 * c + 3) / 1461;
  int64_t e = c - 1461 * d / 4;
  int64_t m = (5 * e + 2) / 153;
  day = static_cast<int>(e - (153 * m + 2) / 5 + 1);
  month = static_cast<int>(m + 3 - 12 * (m / 10));
  year = static_cast<int>(100 * b + d - 4800 + m / 10);
}

// Reads the first eight bytes of a stored date as YYYYMMDD. A field narrower than 8, a blank or
// any non-digit gives 0, the blank date. Day 31 passes for every month and rolls over through
// JulianDay.
int64_t JulianDayOfText(const char* text, int width) {
  if (width < 8) return 0;
  int v[8];
  for (int i = 0; i < 8; ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    v[i] = text[i] - '0';
  }
  int y = v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3];
  int m = v[4] * 10 + v[5];
  int d = v[6] * 10 + v[7];
  if (y < 1 || m < 1 || m > 12 || d < 1 || d > 31) return 0;
  return JulianDay(y, m, d);
}

std::string EncodeNumberKey(double value) {
  // Without this step -0.0 would encode as 7F FF… and sort below +0.0, although the two compare
  // equal.
  if (value == 0) value = 0;  // -0.0 becomes +0.0
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  if (bits & (uint64_t{1} << 63)) bits = ~bits;
  else bits |= uint64_t{1} << 63;
  std::string key(8, '\0');
  for (int i = 0; i < 8; ++i) key[i] = static_cast<char>((bits >> (56 - 8 * i)) & 0xFF);
  return key;
}

// Undoes EncodeNumberKey: a set top bit marks a value that was positive, a clear one marks an
// inverted negative. At most the first eight bytes are read.
double DecodeNumberKey(const std::string& key) {
  uint64_t bits = 0;
  for (size_t i = 0; i < 8 && i < key.size(); ++i)
    bits = (bits << 8) | static_cast<uint8_t>(key[i]);
  if (bits & (uint64_t{1} << 63)) bits &= ~(uint64_t{1} << 63);
  else bits = ~bits;
  double v;
  std::memcpy(&v, &bits, 8);
  return v;
}

namespace {

// Gives eight blanks for the blank date or for a year outside 1..9999, keeping the 8-byte width
// the parser gives DTOS().
std::string DateText(double jdn) {
  if (jdn <= 0) return std::string(8, ' ');
  int y, m, d;
  CivilFromJulianDay(static_cast<int64_t>(jdn), y, m, d);
  if (y < 1 || y > 9999) return std::string(8, ' ');
  // YYYYMMDD, digit by digit: keys of date tags are made this way for
  // every row.
  const int parts[8] = {y / 1000, y / 100 % 10, y / 10 % 10, y % 10, m / 10, m % 10, d / 10, d % 10};
  std::string text(8, '0');
  for (int i = 0; i < 8; ++i) text[i] = static_cast<char>('0' + parts[i]);
  return text;
}

std::string RightTrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string LeftTrim(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return s.substr(i);
}

const char* TypeName(ValueType t) {
  switch (t) {
    case ValueType::vtChar: return "character";
    case ValueType::vtNumeric: return "numeric";
    case ValueType::vtDate: return "date";
    case ValueType::vtLogical: return "logical";
  }
  return "?";
}

enum class Op {
  opLiteral, opField, opNot, opNeg, opAnd, opOr, opAdd, opSub, opMul, opDiv,
  opEq, opExactEq, opNe, opLt, opGt, opLe, opGe, opContains,
  fnDtos, fnUpper, fnLower, fnDeleted, fnRecno, fnStr, fnSubstr, fnLeft, fnRight,
  fnTrim, fnLtrim, fnAlltrim, fnEmpty, fnIif, fnVal, fnYear, fnMonth, fnDay,
};

}  // namespace

// One parse-tree node. width is the fixed length worked out at parse time for character results,
// and KeyLength and WriteInPlace rely on it. literal serves opLiteral and field serves opField.
// args owns the operands in their order.
struct Expression::Node {
  Op op = Op::opLiteral;
  ValueType type = ValueType::vtLogical;
  int width = 0;  // character results
  Value literal;
  FieldLayout field;
  std::vector<std::unique_ptr<Node>> args;
};

namespace {

using Node = Expression::Node;

// Decodes one field from its bytes at f.offset. The numeric bytes are copied into a string first,
// because record bytes have no terminating null and strtod needs one; a blank numeric field reads
// as 0. Any type letter other than N, F, D or L is read as character.
Value FieldValue(const FieldLayout& f, const uint8_t* rec) {
  const char* p = reinterpret_cast<const char*>(rec + f.offset);
  Value v;
  switch (f.type) {
    case 'N':
    case 'F': {
      v.type = ValueType::vtNumeric;
      std::string s(p, f.width);
      v.number = std::strtod(s.c_str(), nullptr);
      break;
    }
    case 'D':
      v.type = ValueType::vtDate;
      v.number = static_cast<double>(JulianDayOfText(p, f.width));
      break;
    case 'L':
      v.type = ValueType::vtLogical;
      v.logical = (*p == 'T' || *p == 't' || *p == 'Y' || *p == 'y');
      break;
    default:
      v.type = ValueType::vtChar;
      v.text.assign(p, f.width);
      break;
  }
  return v;
}

// String "=" with exact matching off: the left side starts with the right
// side (trailing blanks of the right side ignored when the right is blank).
int CompareStrings(const std::string& a, const std::string& b) {
  // Pads the shorter string with blanks and compares unsigned bytes, so "AB" equals "AB  " and
  // "AB" sorts before "AC".
  size_t n = std::max(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : ' ';
    unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : ' ';
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// Dispatches on the left type only; the parser makes both sides of an ordering comparison one
// type. Numeric and date values both compare their numbers.
int Compare(const Value& a, const Value& b) {
  switch (a.type) {
    case ValueType::vtChar: return CompareStrings(a.text, b.text);
    case ValueType::vtLogical: return (a.logical == b.logical) ? 0 : (a.logical ? 1 : -1);
    default: return a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
  }
}

// Evaluates recursively into a Value of the node's parse-time type. arg(i) evaluates the i-th
// operand only when asked, so IIF and the && / || of .AND. and .OR. never evaluate a branch they
// do not need.
Value Eval(const Node& n, const uint8_t* rec, uint32_t recno) {
  Value v;
  v.type = n.type;
  auto arg = [&](size_t i) { return Eval(*n.args[i], rec, recno); };
  switch (n.op) {
    case Op::opLiteral: return n.literal;
    case Op::opField: return FieldValue(n.field, rec);
    case Op::opNot: v.logical = !arg(0).logical; return v;
    case Op::opNeg: v.number = -arg(0).number; return v;
    case Op::opAnd: v.logical = arg(0).logical && arg(1).logical; return v;
    case Op::opOr: v.logical = arg(0).logical || arg(1).logical; return v;
    case Op::opAdd: {
      Value a = arg(0), b = arg(1);
      // Character + joins the texts. A blank date plus days stays blank; otherwise numbers or day
      // counts add.
      if (a.type == ValueType::vtChar) v.text = a.text + b.text;
      else if (a.type == ValueType::vtDate && a.number == 0) v.number = 0;
      else if (b.type == ValueType::vtDate && b.number == 0) v.number = 0;
      else v.number = a.number + b.number;
      return v;
    }
    case Op::opSub: {
      Value a = arg(0), b = arg(1);
      if (a.type == ValueType::vtChar) {
        // xBase "-": trailing blanks of the left side move to the end.
        std::string l = RightTrim(a.text);
        // Example: "AB  " - "CD" gives "ABCD  ", as long as "AB  " + "CD".
        v.text = l + b.text + std::string(a.text.size() - l.size(), ' ');
      } else {
        v.number = a.number - b.number;
      }
      return v;
    }
    case Op::opMul: v.number = arg(0).number * arg(1).number; return v;
    case Op::opDiv: {
      double d = arg(1).number;
      // Division by zero gives 0 instead of an infinity or NaN.
      v.number = d == 0 ? 0 : arg(0).number / d;
      return v;
    }
    case Op::opEq: {
      Value a = arg(0), b = arg(1);
      if (a.type == ValueType::vtChar) {
        std::string r = b.text;
        // When the right side is longer, both sides are blank-padded and compared whole. Otherwise
        // the left only has to start with the right, so "SMITH   " = "SMI" is true and an empty
        // right side matches any text.
        if (r.size() > a.text.size()) v.logical = CompareStrings(a.text, r) == 0;
        else v.logical = a.text.compare(0, r.size(), r) == 0;
      } else {
        v.logical = Compare(a, b) == 0;
      }
      return v;
    }
    // == compares whole values, with text blank-padded, so "SMITH   " == "SMI" is false.
    case Op::opExactEq: v.logical = Compare(arg(0), arg(1)) == 0; return v;
    case Op::opNe: {
      Value a = arg(0), b = arg(1);
      if (a.type == ValueType::vtChar) {
        std::string r = b.text;
        // Exactly the negation of the "=" rule above.
        bool eq = r.size() > a.text.size() ? CompareStrings(a.text, r) == 0
                                            : a.text.compare(0, r.size(), r) == 0;
        v.logical = !eq;
      } else {
        v.logical = Compare(a, b) != 0;
      }
      return v;
    }
    case Op::opLt: v.logical = Compare(arg(0), arg(1)) < 0; return v;
    case Op::opGt: v.logical = Compare(arg(0), arg(1)) > 0; return v;
    case Op::opLe: v.logical = Compare(arg(0), arg(1)) <= 0; return v;
    case Op::opGe: v.logical = Compare(arg(0), arg(1)) >= 0; return v;
    case Op::opContains: {
      Value a = arg(0), b = arg(1);
      // a $ b is true when a occurs anywhere in b.
      v.logical = b.text.find(a.text) != std::string::npos;
      return v;
    }
    case Op::fnDtos: v.text = DateText(arg(0).number); return v;
    case Op::fnUpper:
      v.text = arg(0).text;
      // Only ASCII letters change; other bytes stay.
      for (char& c : v.text) if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      return v;
    case Op::fnLower:
      v.text = arg(0).text;
      for (char& c : v.text) if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      return v;
    // A record whose first byte is '*' is deleted.
    case Op::fnDeleted: v.logical = rec[0] == '*'; return v;
    case Op::fnRecno: v.number = recno; return v;
    case Op::fnStr: {
      double x = arg(0).number;
      // Length defaults to 10 and decimals to 0. Decimals are held to at most len-2 so that a
      // point and one digit still fit.
      int len = n.args.size() > 1 ? static_cast<int>(arg(1).number) : 10;
      int dec = n.args.size() > 2 ? static_cast<int>(arg(2).number) : 0;
      len = std::clamp(len, 1, 240);
      dec = std::clamp(dec, 0, std::max(0, len - 2));
      char buf[400];
      std::snprintf(buf, sizeof buf, "%*.*f", len, dec, x);
      v.text = buf;
      // A number too wide for len shows as len asterisks, for example STR(12345,3) gives "***".
      if (static_cast<int>(v.text.size()) > len) v.text = std::string(len, '*');
      return v;
    }
    case Op::fnSubstr: {
      std::string s = arg(0).text;
      int start = static_cast<int>(arg(1).number);
      int len = n.args.size() > 2 ? static_cast<int>(arg(2).number) : static_cast<int>(s.size());
      // A start below 1 counts as 1. A start past the end, or a length that is not positive, gives
      // empty text, and substr clips a length that runs past the end: SUBSTR("ABCDE",4,9) gives
      // "DE".
      if (start < 1) start = 1;
      if (start > static_cast<int>(s.size()) || len <= 0) v.text.clear();
      else v.text = s.substr(start - 1, len);
      return v;
    }
    case Op::fnLeft: {
      std::string s = arg(0).text;
      int len = std::max(0, static_cast<int>(arg(1).number));
      // A negative count gives empty text; a count beyond the text gives all of it.
      v.text = s.substr(0, std::min<size_t>(len, s.size()));
      return v;
    }
    case Op::fnRight: {
      std::string s = arg(0).text;
      size_t len = std::min<size_t>(std::max(0, static_cast<int>(arg(1).number)), s.size());
      // The last len bytes, with len clipped to the text length.
      v.text = s.substr(s.size() - len);
      return v;
    }
    case Op::fnTrim: v.text = RightTrim(arg(0).text); return v;
    case Op::fnLtrim: v.text = LeftTrim(arg(0).text); return v;
    case Op::fnAlltrim: v.text = LeftTrim(RightTrim(arg(0).text)); return v;
    case Op::fnEmpty: {
      Value a = arg(0);
      switch (a.type) {
        // Text is empty when it holds only blanks; a date or number is empty when it is 0.
        case ValueType::vtChar: v.logical = RightTrim(a.text).empty(); break;
        case ValueType::vtLogical: v.logical = !a.logical; break;
        default: v.logical = a.number == 0; break;
      }
      return v;
    }
    case Op::fnIif: {
      Value r = arg(0).logical ? arg(1) : arg(2);
      // The shorter text branch is padded to the parse-time width, so both branches give values of
      // one width.
      if (r.type == ValueType::vtChar && static_cast<int>(r.text.size()) < n.width)
        r.text.resize(n.width, ' ');
      return r;
    }
    // strtod skips leading blanks and gives 0 for text that does not start with a number.
    case Op::fnVal: v.number = std::strtod(arg(0).text.c_str(), nullptr); return v;
    case Op::fnYear:
    case Op::fnMonth:
    case Op::fnDay: {
      double j = arg(0).number;
      // The blank date gives 0 for YEAR, MONTH and DAY alike.
      if (j <= 0) { v.number = 0; return v; }
      int y, m, d;
      CivilFromJulianDay(static_cast<int64_t>(j), y, m, d);
      v.number = n.op == Op::fnYear ? y : (n.op == Op::fnMonth ? m : d);
      return v;
    }
  }
  return v;
}

// "YYYYMMDD" naming a day of the calendar, year 1 to 9999.
bool IsCalendarDate(const char* text) {
  // Unlike JulianDayOfText, this checks the day against the month's length and allows 29 February
  // only in leap years, so 20240229 passes and 20230229 fails. It reads eight bytes at text.
  for (int i = 0; i < 8; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  const int y = (text[0] - '0') * 1000 + (text[1] - '0') * 100 + (text[2] - '0') * 10 + (text[3] - '0');
  const int m = (text[4] - '0') * 10 + (text[5] - '0');
  const int d = (text[6] - '0') * 10 + (text[7] - '0');
  if (y < 1 || m < 1 || m > 12 || d < 1) return false;
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

// A logical expression, with the parts FOR conditions and filters are made
// of (.NOT., .AND., .OR., DELETED() and logical fields) worked out without
// building values: they are evaluated for every row.
bool EvalLogical(const Node& n, const uint8_t* rec, uint32_t recno) {
  // A logical field's byte is tested in place without decoding the whole field; all other nodes
  // fall back to Eval.
  switch (n.op) {
    case Op::opNot: return !EvalLogical(*n.args[0], rec, recno);
    case Op::opAnd: return EvalLogical(*n.args[0], rec, recno) && EvalLogical(*n.args[1], rec, recno);
    case Op::opOr: return EvalLogical(*n.args[0], rec, recno) || EvalLogical(*n.args[1], rec, recno);
    case Op::fnDeleted: return rec[0] == '*';
    case Op::opField:
      if (n.field.type == 'L') {
        const uint8_t c = rec[n.field.offset];
        return c == 'T' || c == 't' || c == 'Y' || c == 'y';
      }
      return Eval(n, rec, recno).logical;
    default: return Eval(n, rec, recno).logical;
  }
}

// A character expression whose parts all have their full width: fields,
// literals, UPPER and LOWER of such parts, DTOS of a date field, joined
// with "+". Its value can be written in place, part after part.
bool WritesInPlace(const Node& n) {
  // TRIM, SUBSTR, IIF and similar are left out because their text length can change from row to
  // row. DTOS only qualifies for a field, whose eight stored bytes can be copied.
  if (n.type != ValueType::vtChar) return false;
  switch (n.op) {
    case Op::opField: return true;
    case Op::opLiteral: return static_cast<int>(n.literal.text.size()) == n.width;
    case Op::fnUpper:
    case Op::fnLower: return WritesInPlace(*n.args[0]);
    case Op::opAdd: return WritesInPlace(*n.args[0]) && WritesInPlace(*n.args[1]);
    case Op::fnDtos: return n.args[0]->op == Op::opField;
    default: return false;
  }
}

// UPPER and LOWER in place: ASCII letters change case, all other bytes
// stay. Eight bytes at a time: in each byte of a word, the high bit of
// `inRange` is set where the byte is an ASCII letter of the case to change,
// and that bit moved to 0x20 flips the case.
void ChangeCase(char* text, int length, bool toUpper) {
  // `first` is 'a' when changing to upper case and 'A' when changing to lower; the 26 bytes from
  // it are the letters that change.
  const unsigned char first = toUpper ? 'a' : 'A';
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  int i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t word;
    std::memcpy(&word, text + i, 8);
    const uint64_t low7 = word & ~kHigh;
    // low7 is at most 0x7F per byte and the added constant at most 0x3F, so no sum carries into
    // the next byte. Example for upper case: 'a' (0x61) + 0x1F = 0x80 sets the bit, while 0x61 +
    // 0x05 = 0x66 for pastLast does not.
    const uint64_t atLeastFirst = low7 + kOnes * (0x80 - first);
    const uint64_t pastLast = low7 + kOnes * (0x80 - first - 26);
    // The ~word term drops bytes of 0x80 and above, whose low seven bits could otherwise pass for
    // letters. '{' (0x7B) sets both bits and so stays unchanged.
    const uint64_t inRange = atLeastFirst & ~pastLast & ~word & kHigh;
    // Each set 0x80 moved right two places is 0x20 in the same byte, which turns 0x61 into 0x41.
    word ^= inRange >> 2;
    std::memcpy(text + i, &word, 8);
  }
  // The bytes past the last whole word are done one at a time.
  for (; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= first && c < first + 26) text[i] = static_cast<char>(c ^ 0x20);
  }
}

// Writes the n.width bytes of a WritesInPlace() expression; the same bytes
// Eval() gives as text.
void WriteInPlace(const Node& n, const uint8_t* rec, char* out) {
  // Writes exactly n.width bytes, so out must have room for them. For "+" the right part starts at
  // the left part's width, and the parse-time widths add up to n.width.
  switch (n.op) {
    case Op::opField: std::memcpy(out, rec + n.field.offset, n.width); return;
    case Op::opLiteral: std::memcpy(out, n.literal.text.data(), n.width); return;
    case Op::fnUpper:
    case Op::fnLower:
      WriteInPlace(*n.args[0], rec, out);
      ChangeCase(out, n.width, n.op == Op::fnUpper);
      return;
    case Op::opAdd:
      WriteInPlace(*n.args[0], rec, out);
      WriteInPlace(*n.args[1], rec, out + n.args[0]->width);
      return;
    case Op::fnDtos: {
      // A stored date that is a real calendar date is its own DTOS();
      // anything else (blank, a 31st of April) goes the long way.
      const char* text = reinterpret_cast<const char*>(rec + n.args[0]->field.offset);
      // Example: a stored 20230431 rolls over in JulianDayOfText to 1 May, so the key gets
      // "20230501". A blank field gives eight blanks.
      if (IsCalendarDate(text)) {
        std::memcpy(out, text, 8);
      } else {
        std::string normal = DateText(static_cast<double>(JulianDayOfText(text, 8)));
        std::memcpy(out, normal.data(), 8);
      }
      return;
    }
    default: return;
  }
}

// ---- Parser ----------------------------------------------------------------

class Parser {
 public:
  // Keeps references to text and fields, so both must outlive the Parser. pos_ is the read
  // position. depth_ counts open parentheses, .NOT. and function calls, and is capped at 200 to
  // bound the recursion.
  Parser(const std::string& text, const std::vector<FieldLayout>& fields)
      : s_(text), fields_(fields) {}

  // Text left over after a whole expression is an error, so "A B" fails at B.
  std::unique_ptr<Node> ParseAll() {
    auto n = ParseOr();
    SkipBlanks();
    if (pos_ < s_.size()) Fail("unexpected \"" + s_.substr(pos_, 10) + "\"");
    return n;
  }

 private:
  // The message gives pos_ as a 1-based position. Callers that report a name first set pos_ back
  // to where that name starts.
  [[noreturn]] void Fail(const std::string& what) const {
    throw EBadArgument(ecBadArgument, "Bad expression \"" + s_ + "\": " + what +
                                          " (at position " + std::to_string(pos_ + 1) + ")");
  }

  void SkipBlanks() {
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
  }

  // Matches a word operator such as ".AND." in any case.
  bool MatchDotWord(const char* word) {
    // `word` must be given in upper case, because the input is upper-cased before comparing.
    SkipBlanks();
    size_t n = std::strlen(word);
    if (pos_ + n > s_.size()) return false;
    for (size_t i = 0; i < n; ++i)
      if (std::toupper(static_cast<unsigned char>(s_[pos_ + i])) != word[i]) return false;
    pos_ += n;
    return true;
  }

  // An exact match of the symbol; callers try longer symbols before their shorter prefixes.
  bool Match(const char* sym) {
    SkipBlanks();
    size_t n = std::strlen(sym);
    if (s_.compare(pos_, n, sym) != 0) return false;
    pos_ += n;
    return true;
  }

  static std::unique_ptr<Node> Make(Op op, ValueType t, int width = 0) {
    auto n = std::make_unique<Node>();
    n->op = op;
    n->type = t;
    n->width = width;
    return n;
  }

  void Expect(const std::unique_ptr<Node>& n, ValueType t, const char* where) {
    if (n->type != t)
      Fail(std::string(where) + " needs a " + TypeName(t) + " value, not " + TypeName(n->type));
  }

  // Precedence from lowest to highest: .OR., .AND., .NOT., comparison, + and -, * and /, unary
  // sign, then primary. The binary loops group to the left.
  std::unique_ptr<Node> ParseOr() {
    auto left = ParseAnd();
    while (MatchDotWord(".OR.")) {
      auto right = ParseAnd();
      Expect(left, ValueType::vtLogical, ".OR.");
      Expect(right, ValueType::vtLogical, ".OR.");
      auto n = Make(Op::opOr, ValueType::vtLogical);
      n->args.push_back(std::move(left));
      n->args.push_back(std::move(right));
      left = std::move(n);
    }
    return left;
  }

  std::unique_ptr<Node> ParseAnd() {
    auto left = ParseNot();
    while (MatchDotWord(".AND.")) {
      auto right = ParseNot();
      Expect(left, ValueType::vtLogical, ".AND.");
      Expect(right, ValueType::vtLogical, ".AND.");
      auto n = Make(Op::opAnd, ValueType::vtLogical);
      n->args.push_back(std::move(left));
      n->args.push_back(std::move(right));
      left = std::move(n);
    }
    return left;
  }

  std::unique_ptr<Node> ParseNot() {
    SkipBlanks();
    // '!' is .NOT. unless it starts "!=". The ++pos_ inside the condition consumes the '!', and
    // its value is always nonzero.
    if (MatchDotWord(".NOT.") || (pos_ < s_.size() && s_[pos_] == '!' &&
                                  (pos_ + 1 >= s_.size() || s_[pos_ + 1] != '=') && ++pos_)) {
      if (++depth_ > 200) Fail("expression nested too deeply");
      auto a = ParseNot();
      --depth_;
      Expect(a, ValueType::vtLogical, ".NOT.");
      auto n = Make(Op::opNot, ValueType::vtLogical);
      n->args.push_back(std::move(a));
      return n;
    }
    return ParseComparison();
  }

  std::unique_ptr<Node> ParseComparison() {
    auto left = ParseSum();
    Op op;
    // "==" is tried before "=" and "<=" before "<". Only one comparison is taken per level, so "a
    // < b < c" leaves "< c" for ParseAll to reject.
    if (Match("==")) op = Op::opExactEq;
    else if (Match("<>") || Match("!=") || Match("#")) op = Op::opNe;
    else if (Match("<=")) op = Op::opLe;
    else if (Match(">=")) op = Op::opGe;
    else if (Match("=")) op = Op::opEq;
    else if (Match("<")) op = Op::opLt;
    else if (Match(">")) op = Op::opGt;
    else if (Match("$")) op = Op::opContains;
    else return left;
    auto right = ParseSum();
    // $ needs text on both sides; every other comparison needs two operands of the same type.
    if (op == Op::opContains) {
      Expect(left, ValueType::vtChar, "$");
      Expect(right, ValueType::vtChar, "$");
    } else if (left->type != right->type) {
      Fail(std::string("cannot compare ") + TypeName(left->type) + " with " +
           TypeName(right->type));
    }
    auto n = Make(op, ValueType::vtLogical);
    n->args.push_back(std::move(left));
    n->args.push_back(std::move(right));
    return n;
  }

  std::unique_ptr<Node> ParseSum() {
    auto left = ParseProduct();
    for (;;) {
      Op op;
      if (Match("+")) op = Op::opAdd;
      else if (Match("-")) op = Op::opSub;
      else return left;
      auto right = ParseProduct();
      ValueType lt = left->type, rt = right->type, t;
      int width = 0;
      // The allowed pairs are: text with text (width is the sum), number with number, date plus or
      // minus days, days plus a date, and date minus date, which gives days.
      if (lt == ValueType::vtChar && rt == ValueType::vtChar) {
        t = ValueType::vtChar;
        width = left->width + right->width;
      } else if (lt == ValueType::vtNumeric && rt == ValueType::vtNumeric) {
        t = ValueType::vtNumeric;
      } else if (lt == ValueType::vtDate && rt == ValueType::vtNumeric) {
        t = ValueType::vtDate;
      } else if (op == Op::opAdd && lt == ValueType::vtNumeric && rt == ValueType::vtDate) {
        t = ValueType::vtDate;
      } else if (op == Op::opSub && lt == ValueType::vtDate && rt == ValueType::vtDate) {
        t = ValueType::vtNumeric;
      } else {
        Fail(std::string("operator ") + (op == Op::opAdd ? "+" : "-") + " cannot combine " +
             TypeName(lt) + " and " + TypeName(rt));
      }
      auto n = Make(op, t, width);
      n->args.push_back(std::move(left));
      n->args.push_back(std::move(right));
      left = std::move(n);
    }
  }

  std::unique_ptr<Node> ParseProduct() {
    auto left = ParseUnary();
    for (;;) {
      Op op;
      if (Match("*")) op = Op::opMul;
      else if (Match("/")) op = Op::opDiv;
      else return left;
      auto right = ParseUnary();
      Expect(left, ValueType::vtNumeric, op == Op::opMul ? "*" : "/");
      Expect(right, ValueType::vtNumeric, op == Op::opMul ? "*" : "/");
      auto n = Make(op, ValueType::vtNumeric);
      n->args.push_back(std::move(left));
      n->args.push_back(std::move(right));
      left = std::move(n);
    }
  }

  std::unique_ptr<Node> ParseUnary() {
    if (Match("-")) {
      auto a = ParseUnary();
      Expect(a, ValueType::vtNumeric, "unary -");
      auto n = Make(Op::opNeg, ValueType::vtNumeric);
      n->args.push_back(std::move(a));
      return n;
    }
    // A unary plus is simply dropped.
    if (Match("+")) return ParseUnary();
    return ParsePrimary();
  }

  // Gives a numeric literal's value, truncated, or the fallback when the argument is not a
  // literal. This lets widths be fixed at parse time when the count is known.
  static int LiteralInt(const std::unique_ptr<Node>& n, int fallback) {
    if (n->op == Op::opLiteral && n->type == ValueType::vtNumeric)
      return static_cast<int>(n->literal.number);
    return fallback;
  }

  std::unique_ptr<Node> ParsePrimary() {
    SkipBlanks();
    if (pos_ >= s_.size()) Fail("the expression ends too early");
    char c = s_[pos_];
    if (c == '(') {
      ++pos_;
      if (++depth_ > 200) Fail("expression nested too deeply");
      auto n = ParseOr();
      --depth_;
      if (!Match(")")) Fail("\")\" expected");
      return n;
    }
    if (c == '\'' || c == '"' || c == '[') {
      char close = c == '[' ? ']' : c;
      // A string ends at the first matching closing character, so it cannot contain that
      // character; '[' closes with ']'.
      size_t end = s_.find(close, pos_ + 1);
      if (end == std::string::npos) Fail("string without its closing quote");
      auto n = Make(Op::opLiteral, ValueType::vtChar);
      n->literal.type = ValueType::vtChar;
      n->literal.text = s_.substr(pos_ + 1, end - pos_ - 1);
      n->width = static_cast<int>(n->literal.text.size());
      pos_ = end + 1;
      return n;
    }
    if (c == '{') return ParseDateLiteral();
    if (c == '.') {
      // .T. .F. .Y. .N. or a number such as .5
      if (pos_ + 2 < s_.size() && s_[pos_ + 2] == '.' &&
          std::strchr("TtFfYyNn", s_[pos_ + 1]) != nullptr && s_[pos_ + 1] != '\0') {
        char v = static_cast<char>(std::toupper(static_cast<unsigned char>(s_[pos_ + 1])));
        pos_ += 3;
        auto n = Make(Op::opLiteral, ValueType::vtLogical);
        n->literal.type = ValueType::vtLogical;
        n->literal.logical = (v == 'T' || v == 'Y');
        return n;
      }
    }
    // Only digits and points are taken, with no sign or exponent; "1.2.3" and a lone "." fail.
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
      size_t start = pos_;
      while (pos_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '.'))
        ++pos_;
      std::string num = s_.substr(start, pos_ - start);
      if (std::count(num.begin(), num.end(), '.') > 1 || num == ".") {
        pos_ = start;
        Fail("bad number \"" + num + "\"");
      }
      auto n = Make(Op::opLiteral, ValueType::vtNumeric);
      n->literal.type = ValueType::vtNumeric;
      n->literal.number = std::strtod(num.c_str(), nullptr);
      return n;
    }
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t start = pos_;
      while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_'))
        ++pos_;
      std::string name = s_.substr(start, pos_ - start);
      for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      SkipBlanks();
      // A name followed by "(" is a function call, looked up by its upper-cased name.
      if (pos_ < s_.size() && s_[pos_] == '(') {
        ++pos_;
        return ParseCall(name, start);
      }
      // An alias prefix ("ALIAS.FIELD" or "ALIAS->FIELD") is not part of a
      // key; only plain field names are accepted.
      for (const FieldLayout& f : fields_) {
        // The upper-cased name is compared as it is, so a field matches only if its name is stored
        // in upper case. The layout is copied into the node.
        if (f.name == name) {
          // N and F are numeric, D is date, L is logical, anything else is character; only
          // character fields carry a width.
          ValueType t = f.type == 'N' || f.type == 'F' ? ValueType::vtNumeric
                        : f.type == 'D'               ? ValueType::vtDate
                        : f.type == 'L'               ? ValueType::vtLogical
                                                      : ValueType::vtChar;
          auto n = Make(Op::opField, t, t == ValueType::vtChar ? f.width : 0);
          n->field = f;
          return n;
        }
      }
      pos_ = start;
      Fail("no field named " + name);
    }
    Fail(std::string("unexpected \"") + c + "\"");
  }

  // Accepts {^YYYY-MM-DD}, where the separators may also be '/' or '.', and {MM/DD/YY} or
  // {MM/DD/YYYY}. Blanks are ignored, and {}, {^}, {//} and {--} give the blank date. A date
  // counts only if it survives a round trip: {02/30/24} maps to 1 March and fails.
  std::unique_ptr<Node> ParseDateLiteral() {
    size_t end = s_.find('}', pos_);
    if (end == std::string::npos) Fail("date without its closing \"}\"");
    std::string body = s_.substr(pos_ + 1, end - pos_ - 1);
    auto n = Make(Op::opLiteral, ValueType::vtDate);
    n->literal.type = ValueType::vtDate;
    std::string t;
    for (char ch : body) if (ch != ' ') t += ch;
    int y = 0, m = 0, d = 0;
    if (t.empty() || t == "^" || t == "//" || t == "--") {
      n->literal.number = 0;
    } else {
      bool ok;
      if (t[0] == '^') ok = std::sscanf(t.c_str() + 1, "%d%*[-/.]%d%*[-/.]%d", &y, &m, &d) == 3;
      else ok = std::sscanf(t.c_str(), "%d/%d/%d", &m, &d, &y) == 3;
      // Only the slash form widens two-digit years: 49 becomes 2049 and 50 becomes 1950.
      if (ok && y < 100 && t[0] != '^') y += y < 50 ? 2000 : 1900;
      int yy, mm, dd;
      if (ok && y >= 1 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= 31) {
        CivilFromJulianDay(JulianDay(y, m, d), yy, mm, dd);
        ok = yy == y && mm == m && dd == d;
      } else {
        ok = false;
      }
      if (!ok) Fail("bad date {" + body + "}");
      n->literal.number = static_cast<double>(JulianDay(y, m, d));
    }
    pos_ = end + 1;
    return n;
  }

  std::unique_ptr<Node> ParseCall(const std::string& name, size_t start) {
    std::vector<std::unique_ptr<Node>> args;
    // Arguments are parsed with the full grammar before the name is looked up, then their count
    // and types are checked.
    if (!Match(")")) {
      if (++depth_ > 200) Fail("expression nested too deeply");
      for (;;) {
        args.push_back(ParseOr());
        if (Match(")")) break;
        if (!Match(",")) Fail("\",\" or \")\" expected");
      }
      --depth_;
    }
    struct Sig {
      const char* name;
      Op op;
      size_t minArgs, maxArgs;
    };
    static const Sig sigs[] = {
        {"DTOS", Op::fnDtos, 1, 1},       {"UPPER", Op::fnUpper, 1, 1},
        {"LOWER", Op::fnLower, 1, 1},     {"DELETED", Op::fnDeleted, 0, 0},
        {"RECNO", Op::fnRecno, 0, 0},     {"STR", Op::fnStr, 1, 3},
        {"SUBSTR", Op::fnSubstr, 2, 3},   {"LEFT", Op::fnLeft, 2, 2},
        {"RIGHT", Op::fnRight, 2, 2},     {"TRIM", Op::fnTrim, 1, 1},
        {"RTRIM", Op::fnTrim, 1, 1},      {"LTRIM", Op::fnLtrim, 1, 1},
        {"ALLTRIM", Op::fnAlltrim, 1, 1}, {"EMPTY", Op::fnEmpty, 1, 1},
        {"IIF", Op::fnIif, 3, 3},         {"VAL", Op::fnVal, 1, 1},
        {"YEAR", Op::fnYear, 1, 1},       {"MONTH", Op::fnMonth, 1, 1},
        {"DAY", Op::fnDay, 1, 1},
    };
    const Sig* sig = nullptr;
    for (const Sig& s : sigs)
      if (name == s.name) sig = &s;
    if (!sig) {
      pos_ = start;
      Fail("unknown function " + name + "()");
    }
    if (args.size() < sig->minArgs || args.size() > sig->maxArgs) {
      pos_ = start;
      Fail(name + "() takes " +
           (sig->minArgs == sig->maxArgs ? std::to_string(sig->minArgs)
                                         : std::to_string(sig->minArgs) + " to " +
                                               std::to_string(sig->maxArgs)) +
           " argument(s), not " + std::to_string(args.size()));
    }
    auto need = [&](size_t i, ValueType t) {
      if (args[i]->type != t) {
        pos_ = start;
        Fail(name + "() needs a " + TypeName(t) + " argument " + std::to_string(i + 1) +
             ", not " + TypeName(args[i]->type));
      }
    };
    ValueType t = ValueType::vtChar;
    int width = 0;
    switch (sig->op) {
      case Op::fnDtos: need(0, ValueType::vtDate); width = 8; break;
      case Op::fnUpper:
      case Op::fnLower:
      case Op::fnTrim:
      case Op::fnLtrim:
      case Op::fnAlltrim:
        need(0, ValueType::vtChar);
        width = args[0]->width;
        break;
      case Op::fnDeleted: t = ValueType::vtLogical; break;
      case Op::fnRecno: t = ValueType::vtNumeric; break;
      case Op::fnStr:
        need(0, ValueType::vtNumeric);
        for (size_t i = 1; i < args.size(); ++i) need(i, ValueType::vtNumeric);
        // The width is the literal length clamped to 1..240, as Eval clamps it. A length that is
        // not a literal is taken as 10.
        width = std::clamp(args.size() > 1 ? LiteralInt(args[1], 10) : 10, 1, 240);
        break;
      case Op::fnSubstr: {
        need(0, ValueType::vtChar);
        need(1, ValueType::vtNumeric);
        if (args.size() > 2) need(2, ValueType::vtNumeric);
        // Example for a 10-wide field: SUBSTR(f,3,4) gives from 3, rest 8 and width 4, while
        // SUBSTR(f,3) gives width 8. A start that is not a literal counts as 1.
        int from = std::max(1, LiteralInt(args[1], 1));
        int rest = std::max(0, args[0]->width - from + 1);
        width = args.size() > 2 ? std::min(rest, std::max(0, LiteralInt(args[2], rest))) : rest;
        break;
      }
      case Op::fnLeft:
      case Op::fnRight:
        need(0, ValueType::vtChar);
        need(1, ValueType::vtNumeric);
        // When the count is not a literal, the width is the operand's full width.
        width = std::min(args[0]->width, std::max(0, LiteralInt(args[1], args[0]->width)));
        break;
      case Op::fnEmpty: t = ValueType::vtLogical; break;
      case Op::fnIif:
        need(0, ValueType::vtLogical);
        if (args[1]->type != args[2]->type) {
          pos_ = start;
          Fail("IIF() needs two results of one type");
        }
        t = args[1]->type;
        // The wider branch sets the width, and Eval pads the other branch to it.
        width = std::max(args[1]->width, args[2]->width);
        break;
      case Op::fnVal: need(0, ValueType::vtChar); t = ValueType::vtNumeric; break;
      case Op::fnYear:
      case Op::fnMonth:
      case Op::fnDay: need(0, ValueType::vtDate); t = ValueType::vtNumeric; break;
      default: break;
    }
    auto n = Make(sig->op, t, width);
    n->args = std::move(args);
    return n;
  }

  const std::string& s_;
  const std::vector<FieldLayout>& fields_;
  size_t pos_ = 0;
  int depth_ = 0;
};

}  // namespace

Expression::Expression() = default;
Expression::~Expression() = default;
Expression::Expression(Expression&&) noexcept = default;
Expression& Expression::operator=(Expression&&) noexcept = default;

// Blank or empty text gives no tree: Type then reports logical and Evaluate and IsTrue report
// true. Any parse error throws EBadArgument. The fields are only read during parsing.
Expression Expression::Parse(const std::string& text, const std::vector<FieldLayout>& fields) {
  Expression e;
  e.text_ = text;
  bool blank = std::all_of(text.begin(), text.end(),
                           [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
  if (blank) return e;
  Parser p(text, fields);
  e.root_ = p.ParseAll();
  // Decided once here, so that KeyInto picks its path without walking the tree.
  e.direct_ = WritesInPlace(*e.root_);
  return e;
}

ValueType Expression::Type() const { return root_ ? root_->type : ValueType::vtLogical; }

int Expression::Width() const { return root_ ? root_->width : 0; }

Value Expression::Evaluate(const uint8_t* record, uint32_t recordNumber) const {
  if (!root_) {
    // Without a tree the result is logical true, so an empty filter accepts every row.
    Value v;
    v.logical = true;
    return v;
  }
  return Eval(*root_, record, recordNumber);
}

bool Expression::IsTrue(const uint8_t* record, uint32_t recordNumber) const {
  if (!root_) return true;
  return EvalLogical(*root_, record, recordNumber);
}

// Numbers and dates take the 8 bytes EncodeNumberKey gives; character keys take the expression
// width clamped to 1..240.
int Expression::KeyLength() const {
  switch (Type()) {
    case ValueType::vtChar: return std::clamp(Width(), 1, 240);
    case ValueType::vtLogical: return 1;
    default: return 8;
  }
}

char Expression::PadByte() const {
  // The same byte KeyInto pads each type with.
  return Type() == ValueType::vtNumeric || Type() == ValueType::vtDate ? '\0' : ' ';
}

std::string Expression::Key(const uint8_t* record, uint32_t recordNumber, int keyLength) const {
  // KeyInto overwrites all keyLength bytes of this buffer.
  std::string k(keyLength, ' ');
  KeyInto(record, recordNumber, keyLength, k.data());
  return k;
}

void Expression::KeyInto(const uint8_t* record, uint32_t recordNumber, int keyLength, char* out) const {
  // Writes exactly keyLength bytes to out; the logical case needs a keyLength of at least 1.
  if (direct_) {
    const int width = root_->width;
    // WriteInPlace always writes the full width. A key shorter than the expression (width 30, key
    // 20) therefore goes through a whole-width buffer and is cut.
    if (width <= keyLength) {
      WriteInPlace(*root_, record, out);
      std::memset(out + width, ' ', keyLength - width);
    } else {
      std::string whole(width, ' ');
      WriteInPlace(*root_, record, whole.data());
      std::memcpy(out, whole.data(), keyLength);
    }
    return;
  }
  Value v = Evaluate(record, recordNumber);
  switch (v.type) {
    case ValueType::vtChar: {
      // The text is cut to keyLength or padded with blanks up to it.
      const size_t n = std::min(v.text.size(), static_cast<size_t>(keyLength));
      std::memcpy(out, v.text.data(), n);
      std::memset(out + n, ' ', keyLength - n);
      return;
    }
    case ValueType::vtLogical:
      out[0] = v.logical ? 'T' : 'F';
      std::memset(out + 1, ' ', keyLength - 1);
      return;
    default: {
      std::string k = EncodeNumberKey(v.number);
      const size_t n = std::min(k.size(), static_cast<size_t>(keyLength));
      std::memcpy(out, k.data(), n);
      // Padded with zero bytes, in line with PadByte for numeric and date keys.
      std::memset(out + n, '\0', keyLength - n);
      return;
    }
  }
}

}  // namespace tv::xbase
