/*
 * Spools a print job to a temporary PDF file and hands it over only in Submit. The constructor
 * creates the file, beside a PDF target or else in the temp folder, plus a high-resolution PDF
 * QPrinter that copies the target's layout, resolution and names. Callers draw on Device() and
 * then call Submit or Discard. Submit renames the file onto a PDF target or sends it to CUPS with
 * the copies, collate and sides options. The destructor discards, which removes an unsubmitted
 * file along with its QTemporaryFile.
 */
#include "images/view/print_spool.h"

#include <cups/cups.h>

#include <QDir>
#include <QFileInfo>
#include <sys/stat.h>

#include <filesystem>

namespace tv {

bool PrintsToFile(const QPrinter& printer) {
  return printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty();
}

bool HasPrintTarget(const QPrinter& printer) {
  return PrintsToFile(printer) ||
         (printer.outputFormat() == QPrinter::NativeFormat && !printer.printerName().isEmpty());
}

// target_ is a reference, so the QPrinter passed in must outlive the spool.
TPrintSpool::TPrintSpool(const QPrinter& target) : target_(target) {
  // A file target is spooled beside it, so that putting it in place is a
  // rename within one file system.
  const QString folder = PrintsToFile(target) ? QFileInfo(target.outputFileName()).absolutePath()
                                              : QDir::tempPath();
  file_ = std::make_unique<QTemporaryFile>(folder + "/.telvane-print-XXXXXX.pdf");
  // Opened only to create the file under a unique name and then closed; the PDF device writes it
  // by name. On failure file_ and device_ stay null and Submit returns false.
  if (!file_->open()) {
    error_ = QString("Cannot write in %1: %2").arg(folder, file_->errorString());
    file_.reset();
    return;
  }
  file_->close();
  device_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  device_->setOutputFormat(QPrinter::PdfFormat);
  device_->setOutputFileName(file_->fileName());
  device_->setFullPage(target.fullPage());
  device_->setPageLayout(target.pageLayout());
  device_->setResolution(target.resolution());
  device_->setDocName(target.docName());
  device_->setCreator(target.creator());
}

TPrintSpool::~TPrintSpool() { Discard(); }

void TPrintSpool::Discard() {
  device_.reset();
  file_.reset();  // removes the temporary file
}

bool TPrintSpool::Submit() {
  if (!file_) return false;
  const QString spooled = file_->fileName();
  if (PrintsToFile(target_)) {
    std::error_code ec;
    std::filesystem::rename(QFile::encodeName(spooled).toStdString(),
                            QFile::encodeName(target_.outputFileName()).toStdString(), ec);
    if (ec) {
      error_ = QString("Cannot write %1: %2")
                   .arg(target_.outputFileName(), QString::fromStdString(ec.message()));
      return false;
    }
    file_->setAutoRemove(false);  // it has become the target
    // A temporary file is private to its owner; the PDF gets the mode any
    // new file of the user gets.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    std::filesystem::permissions(QFile::encodeName(target_.outputFileName()).toStdString(),
                                 static_cast<std::filesystem::perms>(0666 & ~mask), ec);
    return true;
  }
  if (target_.printerName().isEmpty()) {
    error_ = "No printer is configured";
    return false;
  }
  cups_option_t* options = nullptr;
  int count = 0;
  // Copies is at least 1.
  count = cupsAddOption("copies", QByteArray::number(std::max(1, target_.copyCount())).constData(),
                        count, &options);
  count = cupsAddOption("collate", target_.collateCopies() ? "true" : "false", count, &options);
  const char* sides = "one-sided";
  if (target_.duplex() == QPrinter::DuplexLongSide) sides = "two-sided-long-edge";
  if (target_.duplex() == QPrinter::DuplexShortSide) sides = "two-sided-short-edge";
  count = cupsAddOption("sides", sides, count, &options);
  const int job = cupsPrintFile(target_.printerName().toLocal8Bit().constData(),
                                QFile::encodeName(spooled).constData(),
                                target_.docName().toLocal8Bit().constData(), count, options);
  cupsFreeOptions(count, options);
  // cupsPrintFile returns job id 0 on failure, and cupsLastErrorString gives the reason.
  if (job == 0) {
    error_ = QString("%1: %2").arg(target_.printerName(), QString::fromLocal8Bit(cupsLastErrorString()));
    return false;
  }
  return true;
}

}  // namespace tv
