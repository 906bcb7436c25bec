/*
 * The component layer over the conversion core. It keeps the user's settings and builds a core for
 * the chosen input document type, with user input routed to the OnOpenUserFile, OnReadUserLine and
 * OnCloseUserFile events. It copies the settings onto the core in Configure and runs
 * ConvertToApfFile into outFileName_. Every result code goes through CheckResult. core_ lives only
 * for the length of a conversion, and it is reset before the result is checked.
 */
#include "images/convert/tv_fax_converter.h"

#include <filesystem>

#include "images/convert/bitmap_input.h"
#include "images/document/document_input.h"
#include "images/graphics/graphics_input.h"
#include "images/text/fax_text.h"
#include "platform/core/error_codes.h"
#include "platform/core/exceptions.h"

namespace tv {

TTvCustomFaxConverter::TTvCustomFaxConverter() = default;
TTvCustomFaxConverter::~TTvCustomFaxConverter() = default;

void TTvCustomFaxConverter::SetOptions(uint16_t options) {
  // The core yields often only when coYield is also set, so coYieldOften brings coYield with it.
  if (options & coYieldOften) options |= coYield;
  options_ = options;
}

void TTvCustomFaxConverter::SetDocumentFile(const std::string& name) {
  // An empty name, or the current one, leaves the output name alone. A new name sets the output to
  // the same path with ".APF".
  if (name.empty() || name == documentFile_) {
    documentFile_ = name;
    return;
  }
  documentFile_ = name;
  std::filesystem::path p(name);
  p.replace_extension(".APF");
  outFileName_ = p.string();
}

std::unique_ptr<FaxConvertData> TTvCustomFaxConverter::PrepareCore() {
  std::unique_ptr<FaxConvertData> cvt;
  int rc = ecBadArgument;
  switch (inputDocumentType_) {
    case idBitmap:
      rc = CreateBitmapConverter(cvt);
      break;
    case idUser: {
      FaxInputKind kind;
      // The lambdas capture this, so the core must not outlive the component.
      kind.openInput = [this](FaxConvertData&, const std::string& name) {
        if (OnOpenUserFile) OnOpenUserFile(*this, name);
        return 0;
      };
      kind.readLine = [this](FaxConvertData&, uint8_t* data, int& len, bool& endOfPage,
                             bool& morePages) {
        // Without a handler the page ends at once, and no more pages follow.
        if (!OnReadUserLine) {
          endOfPage = true;
          morePages = false;
          return 0;
        }
        OnReadUserLine(*this, data, len, endOfPage, morePages);
        return 0;
      };
      kind.closeInput = [this](FaxConvertData&) {
        if (OnCloseUserFile) OnCloseUserFile(*this);
      };
      rc = CreateFaxConverter(cvt, nullptr, std::move(kind), defUserExtension_);
      break;
    }
    default:
      // Text and graphics files come from their own input kinds.
      rc = CreateInputCore(inputDocumentType_, cvt);
      break;
  }
  // Creation only sets cvt on success, so the result goes to CheckResult before Configure
  // dereferences it.
  CheckResult(rc);
  Configure(*cvt, inputDocumentType_);
  return cvt;
}

void TTvCustomFaxConverter::Configure(FaxConvertData& cvt, TFaxInputDocumentType type) {
  cvt.owner = this;
  // All bits are cleared first because SetConverterOptions only ORs bits in.
  ClearConverterOptions(cvt, 0xFFFF);
  SetConverterOptions(cvt, options_);
  SetConverterMargins(cvt, static_cast<int>(leftMargin_), static_cast<int>(topMargin_));
  SetConverterResolution(cvt, resolution_ == frHigh);
  // Width code 2 selects 2048 pixels; this sends 1 for normal width.
  SetConverterWidth(cvt, width_ == fwWide ? 2 : 1);
  SetConverterStationId(cvt, stationId_);
  SetConverterYield(cvt, yield_);
  cvt.resolutionFromInput = resolutionFromFile_;
  // Turns each core progress call into an OnStatus event, with the page, line and byte counters of
  // the moment.
  SetConverterStatus(cvt, [this](FaxConvertData& c, bool starting, bool ending, bool& abort) {
    if (OnStatus) {
      OnStatus(*this, starting, ending, c.currentPage, c.currentLine, c.bytesRead, c.bytesTotal,
               abort);
    }
  });
  // Only text input needs any setup beyond the common settings.
  CheckResult(ConfigureInputCore(type, cvt));
}

std::unique_ptr<FaxConvertData> TTvCustomFaxConverter::PrepareInputCore(TFaxInputDocumentType type) {
  std::unique_ptr<FaxConvertData> cvt;
  CheckResult(CreateInputCore(type, cvt));
  Configure(*cvt, type);
  return cvt;
}

std::unique_ptr<FaxConvertData> TTvCustomFaxConverter::PrepareInputCore(const CreateInputFn& create) {
  std::unique_ptr<FaxConvertData> cvt;
  CheckResult(create ? create(cvt) : ecBadArgument);
  Configure(*cvt, idNone);
  return cvt;
}

void TTvCustomFaxConverter::ConvertCoreToFile(FaxConvertData& cvt, const std::string& inputName) {
  lastErrorDetail_.clear();
  const int rc = ConvertToApfFile(cvt, inputName, outFileName_);
  // The error detail is copied while the core still exists, so it survives the failed run.
  if (rc < 0) lastErrorDetail_ = cvt.errorDetail;
  CheckResult(rc);
}

int TTvCustomFaxConverter::CreateInputCore(TFaxInputDocumentType type,
                                           std::unique_ptr<FaxConvertData>& out) {
  switch (type) {
    case idText: return CreateTextConverter(out);
    case idTiff: return CreateTiffConverter(out);
    case idPcx: return CreatePcxConverter(out);
    case idDcx: return CreateDcxConverter(out);
    case idBmp: return CreateBmpConverter(out);
    case idDocument: return CreateDocumentConverter(out);
    default: return ecBadArgument;  // idNone
  }
}

int TTvCustomFaxConverter::ConfigureInputCore(TFaxInputDocumentType type, FaxConvertData& cvt) {
  if (type != idText) return 0;
  SetTextTabStop(cvt, tabStop_);
  SetTextLinesPerPage(cvt, linesPerPage_);
  // Glyph rows are doubled for fine resolution.
  return LoadFaxFont(cvt, fontFile_, fontType_ == ffSmall ? 16 : 48, resolution_ == frHigh);
}

void TTvCustomFaxConverter::ConvertBitmapToFile(const MonoBitmap& bitmap) {
  // The bitmap input type is used only for this call. The saved type is restored on the normal
  // path and when an exception is rethrown.
  const TFaxInputDocumentType saved = inputDocumentType_;
  inputDocumentType_ = idBitmap;
  int rc = 0;
  try {
    core_ = PrepareCore();
    // The core keeps a pointer to bitmap, which stays valid because the whole run happens inside
    // this call.
    rc = SetConverterBitmap(*core_, &bitmap);
    if (rc == 0) rc = ConvertToApfFile(*core_, documentFile_, outFileName_);
  } catch (...) {
    core_.reset();
    inputDocumentType_ = saved;
    throw;
  }
  core_.reset();
  inputDocumentType_ = saved;
  CheckResult(rc);
}

void TTvCustomFaxConverter::ConvertToFile() {
  core_ = PrepareCore();
  lastErrorDetail_.clear();
  const int rc = ConvertToApfFile(*core_, documentFile_, outFileName_);
  // Read before core_ is reset, because the detail lives in the core.
  if (rc < 0) lastErrorDetail_ = core_->errorDetail;
  core_.reset();
  CheckResult(rc);
}

}  // namespace tv
