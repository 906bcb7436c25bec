// telvane-cover-template: makes cover templates from their readable
// descriptions (cover_description.h), so that a designer adds a template
// without a hex editor.
//
//   telvane-cover-template DESCRIPTION.cover... -o FOLDER
//       writes NAME.fct (the design), NAME.bmp (its preview, drawn with
//       sample values) and NAME.des (its description) into FOLDER for each
//       NAME.cover
//   telvane-cover-template --describe DESIGN.fct
//       prints a design file as a description (its ".des" line included)
//   telvane-cover-template --check DESCRIPTION.cover...
//       reads descriptions and reports the first fault of each
//   telvane-cover-template --page DESCRIPTION.cover -o PAGE.png
//       draws the whole page, with the sample values, as the fax shows it

#include <QGuiApplication>
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/covers/cover_render.h"
#include "platform/core/find_file.h"
#include "platform/text/text_encoding.h"
#include "telvane_version.h"
#include "tools/telvane-cover-template/cover_description.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "Usage: telvane-cover-template DESCRIPTION.cover... -o FOLDER\n"
    "       telvane-cover-template --describe DESIGN.fct\n"
    "       telvane-cover-template --check DESCRIPTION.cover...\n"
    "       telvane-cover-template --page DESCRIPTION.cover -o PAGE.png\n"
    "       telvane-cover-template --help | --version\n"
    "Exit status: 0 done, 1 a description or design could not be read or written,\n"
    "2 wrong arguments. See telvane-cover-template(1).\n";

// The preview's width: a sixth of the page.
constexpr int kPreviewWidth = 288;

bool ReadFile(const fs::path& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out.flush());
}

// The values the previews show.
tv::TCoverValues SampleValues() {
  tv::TCoverValues v;
  v.DateText = "Monday, 4 March 2024";
  v.TimeText = "10:30";
  v.Regarding = "Quarterly figures";
  v.Recipient = "Ann Example";
  v.RecipientFax = "+1 555 0100";
  v.SenderName = "Sam Sender";
  v.SenderCompany = "Example Company";
  v.SenderFax = "+1 555 0199";
  v.SenderVoice = "+1 555 0198";
  v.Flags[0] = v.Flags[3] = true;  // Urgent, Please Reply
  return v;
}

constexpr const char* kSampleMessage =
    "Please find the figures of the last quarter on the following pages.\r\n\r\n"
    "Call me if anything is unclear.";

// The preview picture: the page drawn with the sample values, reduced to
// shades of grey.
QImage Preview(const tv::TCoverDescription& design) {
  const QImage page = tv::DrawCoverPage(design.objects, SampleValues(), kSampleMessage);
  QImage small = page.scaledToWidth(kPreviewWidth, Qt::SmoothTransformation);
  QVector<QRgb> greys;
  for (int i = 0; i < 256; ++i) greys << qRgb(i, i, i);
  return small.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_Indexed8, greys);
}

bool Load(const fs::path& path, tv::TCoverDescription& design) {
  std::string text, error;
  if (!ReadFile(path, text)) {
    std::fprintf(stderr, "telvane-cover-template: cannot read %s\n", path.c_str());
    return false;
  }
  if (!tv::ParseCoverDescription(text, design, error)) {
    std::fprintf(stderr, "telvane-cover-template: %s: %s\n", path.c_str(), error.c_str());
    return false;
  }
  return true;
}

int Make(const std::vector<fs::path>& inputs, const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  for (const fs::path& input : inputs) {
    tv::TCoverDescription design;
    if (!Load(input, design)) return 1;
    const fs::path base = folder / input.stem();
    const fs::path fct = fs::path(base).replace_extension(".fct");
    const fs::path bmp = fs::path(base).replace_extension(".bmp");
    const fs::path des = fs::path(base).replace_extension(".des");
    const std::string description = tv::Utf8ToCp1252(design.description).value_or(design.description);
    if (!WriteFile(fct, tv::CoverDesignBytes(design)) || !WriteFile(des, description + "\r\n") ||
        !Preview(design).save(QString::fromStdString(bmp.string()), "BMP")) {
      std::fprintf(stderr, "telvane-cover-template: cannot write the template %s\n", base.c_str());
      return 1;
    }
    std::printf("%s: %zu objects\n", fct.c_str(), design.objects.size());
  }
  return 0;
}

// The whole page in black and white, one bit per pixel.
int Page(const fs::path& input, const fs::path& output) {
  tv::TCoverDescription design;
  if (!Load(input, design)) return 1;
  const QImage page = tv::DrawCoverPage(design.objects, SampleValues(), kSampleMessage)
                          .convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
  if (!page.save(QString::fromStdString(output.string()))) {
    std::fprintf(stderr, "telvane-cover-template: cannot write %s\n", output.c_str());
    return 1;
  }
  return 0;
}

int Describe(const fs::path& path) {
  bool complete = false;
  tv::TCoverDescription design;
  design.objects = tv::ReadCoverDesignFile(path, &complete);
  std::string des;
  fs::path desPath = path;
  desPath.replace_extension(".des");
  if (ReadFile(tv::FindFileNoCase(path.parent_path(), desPath.filename().string()), des)) {
    design.description = tv::TextToUtf8(des.substr(0, des.find_first_of("\r\n")));
  }
  std::fputs(tv::DescribeCoverDesign(design).c_str(), stdout);
  if (!complete) {
    std::fprintf(stderr, "telvane-cover-template: %s: a damaged record ends the design after %zu objects\n",
                 path.c_str(), design.objects.size());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (tv::PrintVersionOption(argc, argv, "telvane-cover-template")) return 0;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    std::fputs(kUsage, args.empty() ? stderr : stdout);
    return args.empty() ? 2 : 0;
  }
  if (args[0] == "--describe") {
    if (args.size() != 2) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    return Describe(args[1]);
  }
  if (args[0] == "--check") {
    int status = 0;
    for (size_t i = 1; i < args.size(); ++i) {
      tv::TCoverDescription design;
      if (!Load(args[i], design)) status = 1;
    }
    return status;
  }
  const bool page = args[0] == "--page";
  std::vector<fs::path> inputs;
  fs::path folder;
  for (size_t i = page ? 1 : 0; i < args.size(); ++i) {
    if (args[i] == "-o" && i + 1 < args.size()) {
      folder = args[++i];
    } else {
      inputs.emplace_back(args[i]);
    }
  }
  if (inputs.empty() || folder.empty() || (page && inputs.size() != 1)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // Fonts and painting need a GUI application, not a screen.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  return page ? Page(inputs[0], folder) : Make(inputs, folder);
}
