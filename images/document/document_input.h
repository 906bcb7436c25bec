// PDF and PostScript documents as an input kind of the converter, and as
// whole conversions into APF files for the fax printer.
//
// Ghostscript renders the document at 204 x 196 pixels per inch on a fine
// page, 204 x 98 on a normal one, one bit per pixel (ghostscript_raster.h);
// each document page becomes one fax page. A page no wider than the fax
// line is placed by the common rules (centred with coCenterImage); a wider
// one (a US letter page is 1734 pixels) is scaled down to the line
// (images/graphics/image_fit.h).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "images/convert/fax_converter.h"

namespace tv {

// The input kind. Its file must begin like a PDF ("%PDF-" within its first
// kilobyte) or a PostScript file ("%!", or the binary header of an EPS
// file); anything else is ecBadGraphicsFormat before Ghostscript runs.
// Default extension "PDF".
int CreateDocumentConverter(std::unique_ptr<FaxConvertData>& out);

// Settings of a core made by CreateDocumentConverter (ecBadArgument for any
// other core): the Ghostscript program to run, and the last page to render
// (0: every page), so that pages nobody wants are not rendered.
int SetDocumentGhostscript(FaxConvertData& cvt, const std::string& program);
int SetDocumentLastPage(FaxConvertData& cvt, int lastPage);

// Whether the file begins like a PDF or PostScript document.
bool IsDocumentFile(const std::string& path);

// A whole document into an APF file, as the fax printer converts what is
// printed to it.
struct DocumentApfSettings {
  bool fine = true;
  int leftMargin = 0;  // the rendered page brings its own margins
  std::string stationId;
  std::string ghostscript = "gs";
};

// Called after each page with the pages converted and the pages of the
// document (0 while Ghostscript has not told them); setting abort ends the
// conversion with ecConvertAbort.
using DocumentProgressFn = std::function<void(int pagesDone, int pages, bool& abort)>;

// Converts input into the APF file output. Returns 0 or a negative code;
// on failure no output file remains and *detail (when given) holds the
// reason in words.
int ConvertDocumentToApfFile(const std::string& input, const std::string& output,
                             const DocumentApfSettings& settings, const DocumentProgressFn& progress,
                             std::string* detail = nullptr);

}  // namespace tv
