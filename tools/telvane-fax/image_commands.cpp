// Image commands of telvane-fax: convert documents into APF files, show what
// an APF file holds, and render a page as a PNG or PBM picture.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/modem/modem_strings.h"
#include "images/apf/apf_file.h"
#include "images/bitmap/mono_bitmap.h"
#include "images/convert/tv_fax_converter.h"
#include "images/document/document_input.h"
#include "images/document/input_chain.h"
#include "images/document/page_selection.h"
#include "images/unpack/fax_unpacker.h"
#include "images/unpack/tv_fax_unpacker.h"
#include "platform/core/byte_order.h"
#include "platform/core/error_codes.h"
#include "platform/core/exceptions.h"
#include "tools/telvane-fax/commands.h"
#include "tools/telvane-fax/picture_input.h"

namespace tv::tool {

namespace {

// Every error of the three commands ends here: one line on stderr with the tool's name in front,
// and 1 as the result, which main returns as the exit status.
int Fail(const std::string& message) {
  std::fprintf(stderr, "telvane-fax: %s\n", message.c_str());
  return 1;
}

// Turns a numeric error code into a message. A code that ErrorText has no text for gets the
// generic message, and the code itself is always appended in parentheses.
int FailCode(int code) {
  std::string text = ErrorText(code);
  if (text.empty()) text = kGenericErrorMessage;
  return Fail(text + " (" + std::to_string(code) + ")");
}

// Returns the last extension with its dot, lower-cased, or an empty string when there is none:
// "Scan.TIF" gives ".tif" and "a.tar.gz" gives ".gz".
std::string LowerExtension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

bool ParseNumber(const std::string& s, unsigned& out) {
  // Accepts only 1 to 9 plain digits. A sign, a space or empty text fails here, and stoul can
  // neither throw nor leave the unsigned range, since 999999999 is the largest value. Leading
  // zeros are allowed, so "007" gives 7.
  if (s.empty() || s.size() > 9 || !std::all_of(s.begin(), s.end(), ::isdigit)) return false;
  out = static_cast<unsigned>(std::stoul(s));
  return true;
}

// ----------------------------------------------------------------- PBM

bool WritePbm(const std::string& path, const MonoBitmap& b) {
  // P4 is binary PBM, where a set bit is black. Rows go out exactly as the bitmap holds them,
  // padded to whole bytes, so a 1728-pixel row takes 216 bytes.
  std::ofstream out(path, std::ios::binary);
  out << "P4\n" << b.Width() << " " << b.Height() << "\n";
  const int rowBytes = (b.Width() + 7) / 8;
  for (int y = 0; y < b.Height(); ++y) out.write(reinterpret_cast<const char*>(b.Row(y)), rowBytes);
  // The stream state covers both the open and every write, so a missing directory or a full disk
  // gives false.
  return static_cast<bool>(out);
}

// ----------------------------------------------------------------- PNG

uint32_t Crc32(const uint8_t* p, size_t n, uint32_t crc = 0) {
  // The lookup table is filled on the first call only and kept for later calls.
  static uint32_t table[256];
  static bool ready = false;
  if (!ready) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    ready = true;
  }
  // Inverting before and after lets a caller continue a checksum by passing the previous result as
  // crc. Chunk passes none, so each chunk starts from 0.
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// PNG stores its integers big-endian.
void AppendBe32(std::vector<uint8_t>& v, uint32_t x) {
  uint8_t bytes[4];
  PutBe32(bytes, x);
  v.insert(v.end(), bytes, bytes + 4);
}

// The length counts the data only, but the CRC is taken over type plus data, which is why both are
// gathered in body first.
void Chunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
  AppendBe32(png, static_cast<uint32_t>(data.size()));
  std::vector<uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  png.insert(png.end(), body.begin(), body.end());
  AppendBe32(png, Crc32(body.data(), body.size()));
}

// A one-bit grey PNG (0 = black, so the bits are inverted), its picture
// data in stored (uncompressed) deflate blocks.
bool WritePng(const std::string& path, const MonoBitmap& b) {
  // Each PNG row is a filter byte followed by the packed pixels. A width of 1728 gives 216 bytes
  // plus 1, so 1000 rows make 217000 raw bytes.
  const int rowBytes = (b.Width() + 7) / 8;
  std::vector<uint8_t> raw;
  raw.reserve(static_cast<size_t>(rowBytes + 1) * b.Height());
  for (int y = 0; y < b.Height(); ++y) {
    raw.push_back(0);  // no filter
    for (int i = 0; i < rowBytes; ++i) raw.push_back(static_cast<uint8_t>(~b.Row(y)[i]));
  }
  std::vector<uint8_t> z = {0x78, 0x01};
  // a and s accumulate the checksum that the zlib stream carries after its blocks. It is taken
  // over the uncompressed bytes and appended once all blocks are written.
  uint32_t a = 1, s = 0;
  for (uint8_t c : raw) {
    a = (a + c) % 65521;
    s = (s + a) % 65521;
  }
  // A stored block holds at most 65535 bytes. 217000 raw bytes give blocks of 65535, 65535, 65535
  // and 20395, and only the last has the final flag. The off == 0 term makes an empty picture
  // still get one empty final block.
  for (size_t off = 0; off < raw.size() || off == 0; off += 65535) {
    const size_t n = std::min<size_t>(65535, raw.size() - off);
    z.push_back(off + n >= raw.size() ? 1 : 0);
    // The length and then its ones' complement, each written low byte first.
    z.push_back(static_cast<uint8_t>(n));
    z.push_back(static_cast<uint8_t>(n >> 8));
    z.push_back(static_cast<uint8_t>(~n));
    z.push_back(static_cast<uint8_t>(~n >> 8));
    z.insert(z.end(), raw.begin() + off, raw.begin() + off + n);
    if (raw.empty()) break;
  }
  AppendBe32(z, (s << 16) | a);
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  AppendBe32(ihdr, static_cast<uint32_t>(b.Width()));
  AppendBe32(ihdr, static_cast<uint32_t>(b.Height()));
  // Colour type 0 is followed by compression, filter and interlace methods, all 0.
  ihdr.insert(ihdr.end(), {1, 0, 0, 0, 0});  // 1 bit, greyscale
  Chunk(png, "IHDR", ihdr);
  Chunk(png, "IDAT", z);
  Chunk(png, "IEND", {});
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  return static_cast<bool>(out);
}

// ------------------------------------------------------------- commands

// The input kind of a file, by its extension; documents and pictures are
// also known by their first bytes. Pictures are idNone.
bool InputKindOf(const std::string& path, TFaxInputDocumentType& type) {
  // Known extensions are tested first, so their files are never sniffed. Only other files have
  // their content checked by IsDocumentFile, and picture extensions come last. On false, type is
  // left unchanged.
  const std::string ext = LowerExtension(path);
  if (ext == ".txt") type = idText;
  else if (ext == ".tif" || ext == ".tiff") type = idTiff;
  else if (ext == ".pcx") type = idPcx;
  else if (ext == ".dcx") type = idDcx;
  else if (ext == ".bmp") type = idBmp;
  else if (ext == ".pdf" || ext == ".ps" || ext == ".eps" || IsDocumentFile(path)) type = idDocument;
  else if (IsPictureExtension(ext)) type = idNone;
  else return false;
  return true;
}

// Shows the page being converted: on a terminal one line that changes, in
// place; with --progress one line per page.
class ConvertProgress {
 public:
  // The line is updated in place only when --progress was not given and stderr is a terminal.
  // inputs is held by reference, so the vector must outlive this object, as it does in RunConvert.
  ConvertProgress(bool lines, const std::vector<std::string>& inputs)
      : inTerminal_(!lines && ::isatty(2)), lines_(lines), inputs_(inputs) {}
  // Clears a shown line on every way out of RunConvert, including early returns.
  ~ConvertProgress() { Done(); }

  void Show(FaxConvertData& chain) {
    ChainPosition at;
    // Nothing is printed with neither mode active, when the chain cannot tell its position, or
    // before any input has started.
    if ((!inTerminal_ && !lines_) || !GetChainPosition(chain, at) || at.input < 0) return;
    // The status callback fires many times per page, so only a change of input or page prints.
    if (at.input == input_ && at.page == page_) return;
    input_ = at.input;
    page_ = at.page;
    std::string text = inputs_[static_cast<size_t>(at.input)] + ": page " + std::to_string(at.page);
    if (at.pages > 0) text += " of " + std::to_string(at.pages);
    if (lines_) {
      std::fprintf(stderr, "%s\n", text.c_str());
    } else {
      // Padding to 70 columns covers whatever a longer earlier text left on the line.
      std::fprintf(stderr, "\r%-70s", text.c_str());
      shown_ = true;
    }
    std::fflush(stderr);
  }

  void Done() {
    // Blanks the progress line and returns the cursor, so a later message starts at column 0.
    // shown_ keeps this from printing when nothing was shown.
    if (shown_) std::fprintf(stderr, "\r%-70s\r", "");
    shown_ = false;
  }

 private:
  bool inTerminal_;
  bool lines_;
  const std::vector<std::string>& inputs_;
  bool shown_ = false;
  int input_ = -1;
  int page_ = 0;
};

// Options may stand anywhere among the inputs. Every input is checked before anything is
// converted; then one chain of per-input converters writes the fax through a temporary file.
int RunConvert(const std::vector<std::string>& args) {
  std::vector<std::string> inputs;
  std::string output;
  PageSelection pages;
  bool progressLines = false;
  TTvFaxConverter c;
  // Without --fine or --normal a TIFF page takes its own resolution.
  c.SetResolutionFromFile(true);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument as the option's value and moves i past it. At the end of the list it
    // returns false, so the caller reports the missing value.
    auto value = [&](std::string& v) {
      if (i + 1 >= args.size()) return false;
      v = args[++i];
      return true;
    };
    std::string v;
    unsigned n = 0;
    if (a == "-o") {
      if (!value(output)) return Fail("-o needs a file name");
    } else if (a == "--fine" || a == "--normal") {
      // An explicit resolution also stops taking it from the file. Whichever of --fine and
      // --normal comes last wins.
      c.SetResolution(a == "--fine" ? frHigh : frNormal);
      c.SetResolutionFromFile(false);
    } else if (a == "--wide") {
      c.SetWidth(fwWide);
    } else if (a == "--pages") {
      if (!value(v) || PageSelection::Parse(v, pages) != 0) return Fail("--pages needs pages such as 2-5 or 1,3,7-");
    } else if (a == "--progress") {
      progressLines = true;
    } else if (a == "--left-margin" || a == "--top-margin" || a == "--lines-per-page" || a == "--tab-stop") {
      if (!value(v) || !ParseNumber(v, n)) return Fail(a + " needs a number");
      if (a == "--left-margin") c.SetLeftMargin(n);
      if (a == "--top-margin") c.SetTopMargin(n);
      if (a == "--lines-per-page") c.SetLinesPerPage(n);
      if (a == "--tab-stop") c.SetTabStop(n);
    } else if (a == "--station-id") {
      if (!value(v)) return Fail("--station-id needs a text");
      c.SetStationID(v);
    } else if (a == "--font") {
      if (!value(v) || (v != "small" && v != "standard")) return Fail("--font is small or standard");
      c.SetFontType(v == "small" ? ffSmall : ffStandard);
    } else if (!a.empty() && a[0] == '-') {
      return Fail("unknown option " + a);
    } else {
      inputs.push_back(a);
    }
  }
  if (inputs.empty() || output.empty()) return Fail("convert needs INPUT... and -o OUTPUT.apf");
  std::vector<TFaxInputDocumentType> kinds;
  // A bad third input therefore fails at once, not after the first two were converted.
  for (const std::string& in : inputs) {
    if (!std::filesystem::is_regular_file(in)) {
      return Fail(in + ": " + ErrorText(-ecFileNotFound) + " (" + std::to_string(-ecFileNotFound) + ")");
    }
    TFaxInputDocumentType type = idNone;
    if (!InputKindOf(in, type)) {
      return Fail(in + ": unsupported input kind '" + LowerExtension(in) +
                  "' (use .txt, .tif, .pcx, .dcx, .bmp, .pdf, .ps, .eps, .png, .jpg or .pbm)");
    }
    kinds.push_back(type);
  }
  // The fax is written under a name of its own and takes the output's name
  // only when it is complete, so a failure leaves an earlier file alone.
  const std::string target = ApfOutputName(inputs[0], output);
  // The process id keeps two runs writing the same target from sharing one partial file.
  const std::string partial = target + ".partial-" + std::to_string(::getpid());
  c.SetOutFileName(partial);
  std::unique_ptr<FaxConvertData> chain;
  ConvertProgress progress(progressLines, inputs);
  try {
    std::vector<ChainedInput> chained;
    for (size_t i = 0; i < inputs.size(); ++i) {
      ChainedInput in;
      in.name = inputs[i];
      // Pictures have no document type and go through the Qt reader. Every other input gets the
      // converter of its kind.
      in.core = kinds[i] == idNone ? c.PrepareInputCore(CreatePictureConverter) : c.PrepareInputCore(kinds[i]);
      chained.push_back(std::move(in));
    }
    // The prepared inputs are moved into one chain, which also receives the page selection. After
    // this, chained must not be used.
    chain = c.PrepareInputCore([&](std::unique_ptr<FaxConvertData>& out) {
      return CreateInputChain(out, std::move(chained), pages);
    });
    // OnStatus is set only once chain holds the chain, because the callback reads it through the
    // reference.
    c.OnStatus = [&](TTvCustomFaxConverter&, bool, bool, int, int, int64_t, int64_t, bool&) {
      progress.Show(*chain);
    };
    c.ConvertCoreToFile(*chain, inputs[0]);
  } catch (const ETvException& e) {
    // The progress line is cleared before the error is printed, and the partial file is removed
    // whatever failed.
    progress.Done();
    std::error_code ec;
    std::filesystem::remove(partial, ec);
    // Only an existing chain can name the failed input. An error while inputs are still being
    // prepared gives -1 and no file name.
    const int failed = chain ? ChainFailedInput(*chain) : -1;
    std::string text = ErrorText(e.ErrorCode());
    if (text.empty()) text = kGenericErrorMessage;
    std::string message = text + " (" + std::to_string(e.ErrorCode()) + ")";
    if (!c.LastErrorDetail().empty()) message += ": " + c.LastErrorDetail();
    // For example, a failure in a second input "b.pdf" becomes "b.pdf: text (code): detail".
    if (failed >= 0) message = inputs[static_cast<size_t>(failed)] + ": " + message;
    return Fail(message);
  }
  progress.Done();
  std::error_code ec;
  // Only now, with the whole fax written, can an existing file of that name be replaced.
  std::filesystem::rename(partial, target, ec);
  if (ec) {
    std::filesystem::remove(partial, ec);
    return Fail("cannot write " + target);
  }
  ApfFileHeader h;
  // The header is read back from the finished file to report its page count.
  ReadApfFileHeader(target, h);
  std::printf("%s: %d page(s)\n", target.c_str(), h.pageCount);
  return 0;
}

// Prints the header of one APF file, then decodes each page to count its lines and its widest
// line.
int RunInfo(const std::vector<std::string>& args) {
  if (args.size() != 1) return Fail("info needs one APF file");
  const std::string& path = args[0];
  int error = 0;
  std::FILE* f = OpenApfForReading(path, error);
  if (!f) return FailCode(error);
  ApfFileHeader h;
  int rc = ReadApfFileHeader(f, h);
  if (rc < 0) {
    std::fclose(f);
    return FailCode(rc);
  }
  const uint32_t t = h.fileTime;
  std::printf("File:        %s\n", path.c_str());
  // The id comes from whoever wrote the file: shown as printable text only.
  std::printf("Station id:  \"%s\"\n", PrintableStationId(h.StationId()).c_str());
  if (t) {
    // fileTime packs the year since 1980 in bits 25 and up, month in 21 to 24, day in 16 to 20,
    // hour in 11 to 15, minute in 5 to 10, and halved seconds in 0 to 4. A value of 0 means no
    // time was stored.
    std::printf("Finished:    %04u-%02u-%02u %02u:%02u:%02u\n", 1980 + (t >> 25), (t >> 21) & 15,
                (t >> 16) & 31, (t >> 11) & 31, (t >> 5) & 63, (t & 31) * 2);
  } else {
    std::printf("Finished:    (no time)\n");
  }
  std::printf("Pages:       %u\n", h.pageCount);
  std::printf("First page:  offset %u\n", h.firstPageOffset);
  std::unique_ptr<FaxUnpackData> u;
  int lines = 0, widest = 0;
  // The callback only counts. Each data line adds one, and the width is the line's byte length
  // times 8, so it is rounded up to whole bytes.
  if ((rc = CreateFaxUnpacker(u, nullptr, [&](FaxUnpackData&, unsigned what, const uint8_t*, int len, int) {
         if (what == ulData) {
           ++lines;
           widest = std::max(widest, len * 8);
         }
         return 0;
       })) < 0) {
    std::fclose(f);
    return FailCode(rc);
  }
  // With scaling and yielding cleared, the counts are those of the stored lines, not of a scaled
  // picture.
  ClearUnpackerFlags(*u, ufYield | ufDoubleHeight | ufHalfWidth);
  int result = 0;
  for (int p = 1; p <= h.pageCount; ++p) {
    // The callback keeps adding, so both counters are reset for each page.
    lines = widest = 0;
    rc = DecodeFaxPage(*u, f, path, p);
    const uint16_t fl = u->pageHeader.pageFlags;
    std::string flags;
    if (fl & pfHighRes) flags += " fine";
    if (fl & pfWide) flags += " wide";
    if (fl & pfLineRecords) flags += " line-records";
    if (flags.empty()) flags = " none";
    if (rc < 0) {
      std::printf("Page %d: flags%s, data %u bytes: %s (%d)\n", p, flags.c_str(), u->pageHeader.dataLength,
                  ErrorText(rc).c_str(), rc);
      result = 1;
      // A page in bad fax format is reported and the next page is tried; any other error ends the
      // listing. Either way the result becomes 1.
      if (rc != ecBadFaxFormat) break;
      continue;
    }
    // The bad code count appears only when the decoder met some. The temporary string lives until
    // printf returns.
    std::printf("Page %d: flags%s, data %u bytes, %d x %d pixels%s\n", p, flags.c_str(),
                u->pageHeader.dataLength, widest, lines,
                u->badCodes ? (", " + std::to_string(u->badCodes) + " bad codes").c_str() : "");
  }
  std::fclose(f);
  return result;
}

// Decodes one page of an APF file into a bitmap and writes it as PNG or PBM, chosen by the
// output's extension.
int RunRender(const std::vector<std::string>& args) {
  std::string input, output;
  unsigned page = 1;
  TAutoScaleMode mode = asDoubleHeight;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An option with no value after it falls through to the last branch and is reported as an
    // unknown argument; so is a second file name.
    if (a == "-o" && i + 1 < args.size()) {
      output = args[++i];
    } else if (a == "--page" && i + 1 < args.size()) {
      // Page numbers start at 1, so 0 is refused.
      if (!ParseNumber(args[++i], page) || page == 0) return Fail("--page needs a page number");
    } else if (a == "--autoscale" && i + 1 < args.size()) {
      const std::string v = args[++i];
      if (v == "double-height") mode = asDoubleHeight;
      else if (v == "half-width") mode = asHalfWidth;
      else if (v == "none") mode = asNone;
      else return Fail("--autoscale is double-height, half-width or none");
    } else if (!a.empty() && a[0] != '-' && input.empty()) {
      input = a;
    } else {
      return Fail("unknown argument " + a);
    }
  }
  if (input.empty() || output.empty()) return Fail("render needs FILE.apf and -o OUT.png|OUT.pbm");
  const std::string ext = LowerExtension(output);
  if (ext != ".png" && ext != ".pbm") return Fail("the output is a .png or .pbm file");
  MonoBitmap b;
  try {
    TTvFaxUnpacker u;
    u.SetOptions(0);
    u.SetAutoScaleMode(mode);
    u.SetInFileName(input);
    // Any ETvException from opening or decoding becomes a message carrying its code.
    b = u.UnpackPageToBitmap(static_cast<int>(page));
  } catch (const ETvException& e) {
    return FailCode(e.ErrorCode());
  }
  // An all-white page has no bitmap; it is shown as one white line.
  const bool white = b.Empty();
  // A one-line bitmap 1728 pixels wide; its size is what the message below reports.
  if (white) b = MonoBitmap(1728, 1);
  if (!(ext == ".png" ? WritePng(output, b) : WritePbm(output, b))) return Fail("cannot write " + output);
  std::printf("%s: %d x %d pixels%s\n", output.c_str(), b.Width(), b.Height(), white ? " (the page is all white)" : "");
  return 0;
}

// Each registrar carries a command's name, the usage text PrintUsage lists, and the function main
// calls with the remaining arguments.
const CommandRegistrar convertCommand({"convert",
                                       "telvane-fax convert INPUT... -o OUTPUT.apf [--fine|--normal] [--wide] "
                                       "[--pages LIST] [--progress] [--left-margin N] [--top-margin N] "
                                       "[--station-id ID] [--lines-per-page N] [--tab-stop N] "
                                       "[--font small|standard]\n"
                                       "    INPUT: .txt, .tif/.tiff, .pcx, .dcx, .bmp, .pdf, .ps/.eps, or a picture\n"
                                       "    (.png, .jpg/.jpeg, .pbm/.pgm/.ppm, .gif); several inputs make one fax,\n"
                                       "    their pages in the order given; --pages 2-5 or 1,3,7- picks pages of it",
                                       RunConvert});
const CommandRegistrar infoCommand({"info", "telvane-fax info FILE.apf", RunInfo});
const CommandRegistrar renderCommand({"render",
                                      "telvane-fax render FILE.apf -o OUT.png|OUT.pbm [--page N] "
                                      "[--autoscale double-height|half-width|none]",
                                      RunRender});

}  // namespace

}  // namespace tv::tool
