// telvane-print: the fax printer on the command line. Renders a PDF or
// PostScript document into a fax and hands it over to Telvane, whose
// outgoing list shows it as a new row when its window is next activated.
//
//   telvane-print FILE [--to NUMBER] [--name NAME] [--subject TEXT]
//
// The fax goes where the user's ZTPD.INI says (the SEND folder of the data
// folder Telvane last ran with). The subject is the file's name unless
// --subject gives one.

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/core/error_codes.h"
#include "telvane_version.h"
#include "tools/telvane-print/print_delivery.h"

namespace {

constexpr const char* kUsage =
    "Usage: telvane-print FILE [--to NUMBER] [--name NAME] [--subject TEXT]\n"
    "Renders a PDF or PostScript file into a fax for Telvane's outgoing list.\n"
    "  --to NUMBER     the fax number to dial\n"
    "  --name NAME     the recipient's name\n"
    "  --subject TEXT  the subject (default: the file's name)\n"
    "  --help, --version  this text; the version\n"
    "Exit status: 0 the fax is in the outgoing list, 1 it could not be made,\n"
    "2 wrong arguments. See telvane-print(1).\n";

}  // namespace

int main(int argc, char** argv) {
  if (tv::PrintVersionOption(argc, argv, "telvane-print")) return 0;
  std::string file;
  tv::THandOver values;
  bool subjectGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    std::string* value = arg == "--to" ? &values.phone
                         : arg == "--name" ? &values.recipient
                         : arg == "--subject" ? &values.subject
                                              : nullptr;
    if (value) {
      if (i + 1 == argc) {
        std::fprintf(stderr, "telvane-print: %s needs a value\n%s", arg.c_str(), kUsage);
        return 2;
      }
      *value = argv[++i];
      subjectGiven = subjectGiven || value == &values.subject;
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
      std::fprintf(stderr, "telvane-print: unknown option %s\n%s", arg.c_str(), kUsage);
      return 2;
    } else if (file.empty()) {
      file = arg;
    } else {
      std::fprintf(stderr, "telvane-print: one file at a time\n%s", kUsage);
      return 2;
    }
  }
  if (file.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (!subjectGiven) values.subject = std::filesystem::path(file).filename().string();

  tv::StopOnTermination();
  const std::filesystem::path out = tv::PrinterOutFolder(tv::TUserFolders::OfProcess());
  tv::TPrintedPair pair;
  std::string detail;
  const int rc = tv::DeliverPrintedFax(file, out, values, pair, detail);
  if (rc != 0) {
    std::string why = tv::ErrorText(rc);
    if (!detail.empty()) why += ": " + detail;
    std::fprintf(stderr, "telvane-print: %s: %s\n", file.c_str(), why.c_str());
    return 1;
  }
  std::printf("%s: %d page%s for Telvane's outgoing list\n", pair.apf.c_str(), pair.pages,
              pair.pages == 1 ? "" : "s");
  return 0;
}
