// View commands of telvane-fax: look at a fax in the viewer window, and
// write a fax as a PDF file.
#include <QApplication>
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "images/apf/apf_file.h"
#include "images/view/fax_pdf.h"
#include "images/view/viewer_window.h"
#include "platform/core/error_codes.h"
#include "platform/core/exceptions.h"
#include "tools/telvane-fax/commands.h"

namespace tv::tool {

namespace {

// Returns 1, so a caller can return the result directly as the exit status.
int Fail(const std::string& message) {
  std::fprintf(stderr, "telvane-fax: %s\n", message.c_str());
  return 1;
}

// The file must be an APF file; 0 or the exit status after a message.
int CheckFax(const std::string& file) {
  // The error_code overload keeps is_regular_file from throwing; an inaccessible path counts as
  // not a regular file.
  std::error_code ec;
  int code = 0;
  // The missing-file code is negated while the format code is kept as it is. The number shown in
  // parentheses is that signed value.
  if (!std::filesystem::is_regular_file(file, ec)) code = -ecFileNotFound;
  else if (!IsApfFile(file)) code = ecBadFaxFormat;
  if (code == 0) return 0;
  // An empty error text falls back to the generic message.
  std::string text = ErrorText(code);
  return Fail(file + ": " + (text.empty() ? kGenericErrorMessage : text) + " (" +
              std::to_string(code) + ")");
}

int RunView(const std::vector<std::string>& args) {
  // An argument starting with '-' is refused, so an option is never taken as the file name.
  if (args.size() != 1 || args[0].empty() || args[0][0] == '-') return Fail("view needs one APF file");
  if (int rc = CheckFax(args[0])) return rc;
  // The environment is checked before any QApplication is built, so a session without a display
  // ends with this message instead.
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
    return Fail("view needs a graphical display (DISPLAY is not set)");
  }
  // The statics keep argc and argv alive for as long as the QApplication, which holds references
  // to them.
  static int argc = 1;
  static char name[] = "telvane-fax";
  static char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  TFaxViewer viewer;
  viewer.FaxFileName = QString::fromLocal8Bit(args[0].c_str());
  viewer.show();
  // The exit status is the event loop's result, returned once the loop ends.
  return app.exec();
}

int RunPdf(const std::vector<std::string>& args) {
  std::string input, output;
  TFaxPdfOptions options;
  // An option given as the last argument, with no value after it, falls through to "unknown
  // argument". The first word not starting with '-' becomes the input, and a second such word is
  // refused.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "-o" && hasValue) {
      output = args[++i];
    } else if (a == "--paper" && hasValue) {
      const std::string v = args[++i];
      if (v == "a4") options.paper = fpA4;
      else if (v == "letter") options.paper = fpLetter;
      else return Fail("--paper is a4 or letter");
    } else if (a == "--header" && hasValue) {
      options.header = QString::fromLocal8Bit(args[++i].c_str());
    } else if (a == "--footer" && hasValue) {
      options.footer = QString::fromLocal8Bit(args[++i].c_str());
    } else if (!a.empty() && a[0] != '-' && input.empty()) {
      input = a;
    } else {
      return Fail("unknown argument " + a);
    }
  }
  if (input.empty() || output.empty()) return Fail("pdf needs FILE.apf and -o OUT.pdf");
  if (int rc = CheckFax(input)) return rc;
  // No window is shown: the pages are drawn off screen.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "telvane-fax";
  static char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);
  QString error;
  const QString pdf = QString::fromLocal8Bit(output.c_str());
  // A negative result means the PDF was not written, and error holds the reason.
  if (WriteFaxPdf(QString::fromLocal8Bit(input.c_str()), pdf, options, error) < 0) {
    return Fail(error.toStdString());
  }
  // The page count printed is the one in the APF header.
  ApfFileHeader header;
  ReadApfFileHeader(input, header);
  std::printf("%s: %d page(s)\n", output.c_str(), header.pageCount);
  return 0;
}

// Both registrars add their commands and help texts during static initialisation.
const CommandRegistrar viewCommand({"view", "telvane-fax view FILE.apf", RunView});
const CommandRegistrar pdfCommand({"pdf",
                                   "telvane-fax pdf FILE.apf -o OUT.pdf [--paper a4|letter] "
                                   "[--header TEXT] [--footer TEXT]\n"
                                   "    one PDF page per fax page, at the fax page's own size "
                                   "unless --paper fits it to a sheet;\n"
                                   "    header and footer texts take $F (file), $P (page), $N "
                                   "(pages), $D (date), $T (time)",
                                   RunPdf});

}  // namespace

}  // namespace tv::tool
