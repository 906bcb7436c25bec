// Faxes as PDF files: one PDF page per fax page.
//
// By default each PDF page has the fax page's own size (1728 pixels at
// 204 dots per inch are 215 mm wide; the length follows from 98 or 196
// lines per inch) and holds the page as a one-bit image, embedded without
// loss and without scaling. With a paper size the pages go through the fax
// printer instead, fitted to A4 or letter sheets.
#pragma once

#include <QString>

namespace tv {

enum TFaxPdfPaper { fpOwnSize, fpA4, fpLetter };

struct TFaxPdfOptions {
  TFaxPdfPaper paper = fpOwnSize;
  QString header;  // with the printer's $ tags; empty: no header line
  QString footer;  // likewise at the bottom
};

// Writes `pdfFile` from the APF file. 0, or a negative error code with a
// message in `error`; a failed run leaves no PDF file behind.
int WriteFaxPdf(const QString& apfFile, const QString& pdfFile, const TFaxPdfOptions& options,
                QString& error);

}  // namespace tv
