/*
 * Decides which fax file to send for a picked file. A fax file passes unchanged, and a text file,
 * TIFF image, PDF, PostScript or other recognised document is converted into a new work file.
 * Anything else is refused, with the reason given in words.
 */
#include "app/shell/send_fax_file.h"

#include <QFileInfo>
#include <exception>
#include <filesystem>

#include "app/store/store_folders.h"
#include "images/apf/apf_file.h"
#include "images/convert/tv_fax_converter.h"
#include "images/document/document_input.h"
#include "platform/core/exceptions.h"

namespace tv {

namespace fs = std::filesystem;

bool PrepareFileToSend(const QString& file, QString& faxFile, bool& made, QString& reason) {
  made = false;
  const std::string path = file.toStdString();
  // isFile() is false for a folder as well as for a missing path, so both get the "does not exist"
  // reason.
  if (!QFileInfo(file).isFile()) {
    reason = file + " does not exist";
    return false;
  }
  // The fax-file test comes before any extension check, so a fax file with any name passes as it
  // is.
  if (IsApfFile(path)) {
    faxFile = file;
    return true;
  }
  // The suffix is lowered first, so "Report.PDF" gives "pdf" and idDocument; an unknown suffix
  // still becomes idDocument when IsDocumentFile accepts the file.
  const QString ext = QFileInfo(file).suffix().toLower();
  TFaxInputDocumentType type = idNone;
  if (ext == "txt") type = idText;
  else if (ext == "tif" || ext == "tiff") type = idTiff;
  else if (ext == "pdf" || ext == "ps" || ext == "eps" || IsDocumentFile(path)) type = idDocument;
  if (type == idNone) {
    reason = "Telvane sends fax files (.apf), PDF and PostScript documents, text files and TIFF "
             "images; " + QFileInfo(file).fileName() + " is none of these";
    return false;
  }
  fs::path work;
  try {
    work = WorkFileName("FAX");
    TTvFaxConverter converter;
    // High resolution applies unless the converter takes the resolution from the file itself.
    converter.SetResolution(frHigh);
    converter.SetResolutionFromFile(true);
    converter.SetInputDocumentType(type);
    converter.SetDocumentFile(path);
    converter.SetOutFileName(work.string());
    converter.ConvertToFile();
  } catch (const std::exception& e) {
    // A partly written work file is removed on failure, and made stays false.
    std::error_code ec;
    if (!work.empty()) fs::remove(work, ec);
    reason = QFileInfo(file).fileName() + ": " + QString::fromUtf8(e.what());
    return false;
  }
  faxFile = QString::fromStdString(work.string());
  made = true;
  return true;
}

}  // namespace tv
