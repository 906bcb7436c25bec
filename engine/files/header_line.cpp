/*
 * Builds the text of a fax header line and draws it as coded raster rows. HeaderValuesFor collects
 * the date, time, ids, title and page numbers of the session. ExpandHeaderTags puts them in place
 * of the $ tags of a template. A renderer from CreateHeaderLineRenderer loads the fax font for the
 * requested height and resolution, then draws and codes the text one glyph row at a time.
 */
#include "engine/files/header_line.h"

#include <algorithm>
#include <cctype>
#include <ctime>

#include "engine/session/fax_records.h"
#include "images/text/fax_text.h"
#include "platform/core/error_codes.h"

namespace tv {

std::string ExpandHeaderTags(const std::string& line, const HeaderValues& values) {
  std::string out = line;
  size_t from = 0;
  for (;;) {
    size_t dollar = out.find('$', from);
    if (dollar == std::string::npos) break;
    // A tag runs from the '$' to the next blank or the end of the line, so "$Pxyz" is replaced
    // whole.
    size_t end = out.find(' ', dollar);
    if (end == std::string::npos) end = out.size();
    // Letters match in either case. A '$' at the very end gives '\0', and any unknown letter
    // removes the tag, leaving nothing in its place.
    char letter = dollar + 1 < out.size()
                      ? static_cast<char>(std::toupper(static_cast<unsigned char>(out[dollar + 1])))
                      : '\0';
    const std::string* value = nullptr;
    switch (letter) {
      case 'D': value = &values.date; break;
      case 'T': value = &values.time; break;
      case 'I': value = &values.stationId; break;
      case 'F': value = &values.sender; break;
      case 'R': value = &values.recipient; break;
      case 'S': value = &values.title; break;
      case 'N': value = &values.pages; break;
      case 'P': value = &values.page; break;
      default: break;
    }
    std::string inserted = value ? *value : std::string();
    out.replace(dollar, end - dollar, inserted);
    // Scanning resumes after the inserted text, so a '$' inside a value is never expanded again.
    from = dollar + inserted.size();
  }
  return out;
}

HeaderValues HeaderValuesFor(const FaxSession& s) {
  HeaderValues v;
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char text[32];
  // Example: the local time 14:05 on 3 July 2024 gives "07/03/2024" and "14:05".
  std::strftime(text, sizeof text, "%m/%d/%Y", &tm);
  v.date = text;
  std::strftime(text, sizeof text, "%H:%M", &tm);
  v.time = text;
  const FaxCommonData& c = s.common;
  v.stationId = c.stationId;
  v.sender = c.headerSender;
  v.recipient = c.headerRecipient;
  v.title = c.headerTitle;
  // The page total counts the cover pages too: 4 pages and 1 cover give "5".
  v.pages = std::to_string(c.totalPages + c.coverCount);
  // With a cover, document pages shift by one: during the cover it is page 1, and document page 2
  // is page 3.
  int page = c.coverInProgress ? 1 : (c.coverCount > 0 ? c.currentPage + 1 : c.currentPage);
  v.page = std::to_string(page);
  return v;
}

namespace {

// Draws with the fax font through a text converter: one raster line per
// glyph row, each coded as the converter codes lines.
class FontRenderer : public HeaderLineRenderer {
 public:
  // The renderer owns the converter for its whole life and reuses it on every Render call.
  explicit FontRenderer(std::unique_ptr<FaxConvertData> cvt) : cvt_(std::move(cvt)) {}

  int Render(const std::string& text, int heightCode, bool fine, bool wide,
             std::vector<std::vector<uint8_t>>& codedRows) override {
    // Cleared first, so after any failure the caller gets no rows.
    codedRows.clear();
    SetConverterWidth(*cvt_, wide ? 2 : 1);
    // The font is loaded again on each call, because height and resolution may differ from call to
    // call.
    int rc = LoadFaxFont(*cvt_, "", heightCode, fine);
    if (rc != ecOK) return rc;
    const FaxTextData* data = TextDataOf(*cvt_);
    if (!data) return ecBadArgument;
    std::string codes = TextLineToFontCodes(text);
    std::vector<uint8_t> raster(kRasterBufferSize);
    for (int row = 1; row <= data->metrics.rows; ++row) {
      // The raster is cleared before each glyph row, so each row starts blank.
      std::fill(raster.begin(), raster.end(), 0);
      RenderTextRow(*cvt_, codes, row, raster.data());
      int n = EncodeFaxLine(*cvt_, raster.data());
      // EncodeFaxLine leaves n coded bytes in the converter's codeBuffer, which are copied out
      // before the next row writes over them.
      codedRows.emplace_back(cvt_->codeBuffer.get(), cvt_->codeBuffer.get() + n);
    }
    return ecOK;
  }

 private:
  std::unique_ptr<FaxConvertData> cvt_;
};

}  // namespace

std::unique_ptr<HeaderLineRenderer> CreateHeaderLineRenderer() {
  std::unique_ptr<FaxConvertData> cvt;
  // No renderer is made when the text converter cannot be created; the caller gets null.
  if (CreateTextConverter(cvt) != ecOK) return nullptr;
  return std::make_unique<FontRenderer>(std::move(cvt));
}

}  // namespace tv
