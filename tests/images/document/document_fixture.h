// Documents for the tests, made by Ghostscript from small PostScript
// programs, and Ghostscript's own rendering of them to compare with.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tv::testing {

// A PostScript program of `pages` pages of text and shapes on paper of
// width x height points.
inline std::string PostScriptPages(int pages, int width = 595, int height = 842) {
  std::string ps = "%!PS\n<< /PageSize [" + std::to_string(width) + " " + std::to_string(height) +
                   "] >> setpagedevice\n/Helvetica findfont 14 scalefont setfont\n";
  for (int p = 1; p <= pages; ++p) {
    ps += "72 " + std::to_string(height - 72) + " moveto (Page " + std::to_string(p) + " of the fax) show\n";
    for (int line = 0; line < 30; ++line) {
      ps += "72 " + std::to_string(height - 110 - 18 * line) +
            " moveto (The quick brown fox jumps over the lazy dog, line " + std::to_string(line + 1) + ".) show\n";
    }
    ps += "newpath 72 80 moveto " + std::to_string(width - 72) + " " + std::to_string(80 + 40 * p) +
          " lineto 3 setlinewidth stroke\n0 0 moveto 20 20 rlineto stroke\nshowpage\n";
  }
  return ps;
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

inline bool RunGs(const std::string& args) {
  return std::system(("gs -q -dSAFER -dBATCH -dNOPAUSE " + args + " >/dev/null 2>&1").c_str()) == 0;
}

// A PDF of the program's pages (with a user password when one is given).
inline bool MakePdf(const std::string& ps, const std::string& pdf, const std::string& password = "") {
  std::string args = "-sDEVICE=pdfwrite -sOutputFile='" + pdf + "' ";
  if (!password.empty()) {
    args += "-sOwnerPassword=owner -sUserPassword=" + password + " -dEncryptionR=3 -dKeyLength=128 ";
  }
  return RunGs(args + "-f '" + ps + "'");
}

// One page of Ghostscript's rendering: rows of (width + 7) / 8 bytes, 1 = black.
struct RenderedPage {
  uint32_t width = 0, height = 0;
  std::vector<std::vector<uint8_t>> rows;
};

// Ghostscript's own rendering of a document at x by y pixels per inch.
inline std::vector<RenderedPage> RenderWithGs(const std::string& doc, const std::string& scratch, int x, int y) {
  std::vector<RenderedPage> pages;
  if (!RunGs("-sDEVICE=pbmraw -r" + std::to_string(x) + "x" + std::to_string(y) + " -sOutputFile='" + scratch +
             "' -f '" + doc + "'")) {
    return pages;
  }
  const std::vector<uint8_t> b = ReadBytes(scratch);
  size_t p = 0;
  auto number = [&] {
    uint32_t v = 0;
    while (p < b.size() && (b[p] == ' ' || b[p] == '\n' || b[p] == '#')) {
      if (b[p] == '#') {
        while (p < b.size() && b[p] != '\n') ++p;
      } else {
        ++p;
      }
    }
    while (p < b.size() && b[p] >= '0' && b[p] <= '9') v = v * 10 + (b[p++] - '0');
    return v;
  };
  while (p + 2 < b.size() && b[p] == 'P' && b[p + 1] == '4') {
    p += 2;
    RenderedPage page;
    page.width = number();
    page.height = number();
    ++p;
    const size_t bpr = (page.width + 7) / 8;
    for (uint32_t r = 0; r < page.height && p + bpr <= b.size(); ++r, p += bpr) {
      page.rows.emplace_back(b.begin() + static_cast<long>(p), b.begin() + static_cast<long>(p + bpr));
    }
    pages.push_back(page);
  }
  return pages;
}

}  // namespace tv::testing
