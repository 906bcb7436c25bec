// A print job is drawn into a temporary PDF file and handed over only once
// it is complete: to the chosen CUPS printer, or put in place of the chosen
// PDF file. An aborted or failed job leaves nothing behind: no partial PDF
// file and no half job in the printer's queue.
#pragma once

#include <QPrinter>
#include <QString>
#include <QTemporaryFile>
#include <memory>

namespace tv {

// True when the printer stands for a PDF file rather than a CUPS queue.
bool PrintsToFile(const QPrinter& printer);
// True when the printer has somewhere to print to: a CUPS queue or a file.
bool HasPrintTarget(const QPrinter& printer);

class TPrintSpool {
 public:
  // The spool takes the target's page layout, resolution and title.
  explicit TPrintSpool(const QPrinter& target);
  ~TPrintSpool();
  TPrintSpool(const TPrintSpool&) = delete;
  TPrintSpool& operator=(const TPrintSpool&) = delete;

  // The device to draw on; null when the temporary file cannot be made
  // (Error() says why).
  QPrinter* Device() { return device_.get(); }
  // Hands the finished PDF to the target. False with Error() set when the
  // file cannot be put in place or CUPS refuses the job.
  bool Submit();
  // Drops the job.
  void Discard();
  const QString& Error() const { return error_; }

 private:
  const QPrinter& target_;
  std::unique_ptr<QTemporaryFile> file_;
  std::unique_ptr<QPrinter> device_;
  QString error_;
};

}  // namespace tv
