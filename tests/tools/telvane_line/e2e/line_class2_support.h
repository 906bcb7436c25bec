// The fixture of the end-to-end tests of the line's Class 2 and Class 2.0
// modems against independent fax programs: efax (-o2 Class 2, -o0 Class 2.0)
// and mgetty's sendfax, which send through the emulated modem to the line's
// answering fax machine or receive from its calling one.
#pragma once

#include "line_e2e_support.h"

#include "tools/telvane-line/line_class2_pages.h"

namespace line_e2e {

enum class TProgram { Efax, Sendfax };

class LineClass2Test : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* line = std::getenv("TELVANE_LINE");
    line_ = line ? line : "";
    if (line_.empty() || !fs::exists(line_)) GTEST_SKIP() << "TELVANE_LINE does not name telvane-line";
  }
  void TearDown() override {
    if (HasFailure()) {
      temp_.Keep();
      std::fprintf(stderr, "logs kept in %s\n", dir_.c_str());
    }
  }

  void Need(TProgram program) {
    const char* path = program == TProgram::Efax ? "/usr/bin/efax" : "/usr/sbin/sendfax";
    if (!fs::exists(path)) GTEST_SKIP() << path << " is not installed (scripts/install-deps.sh)";
  }

  // Pages 1..n of `length` rows, each a file of its own: a PBM for efax,
  // which codes it itself and sends it at fine resolution; raw G3 for
  // sendfax (mgetty's G3 files hold each byte with its bits reversed;
  // sendfax turns them into stream order for the modem).
  std::vector<std::string> PageFiles(TProgram program, int n, int length = kRows) {
    std::vector<std::string> files;
    for (int i = 0; i < n; ++i) {
      pages_.push_back(TestPage(i, length));
      if (program == TProgram::Efax) {
        files.push_back(dir_ + "/page" + std::to_string(i + 1) + ".pbm");
        WritePbm(files.back(), pages_.back());
      } else {
        tv::line::TTvPageRows rows;
        rows.width = kWidth;
        rows.rows = pages_.back();
        const std::vector<uint8_t> g3 = tv::line::EncodePage(rows, false, true, dir_ + "/scratch.tif");
        files.push_back(dir_ + "/page" + std::to_string(i + 1) + ".g3");
        FILE* f = std::fopen(files.back().c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f != nullptr) {
          std::fwrite(g3.data(), 1, g3.size(), f);
          std::fclose(f);
        }
      }
    }
    return files;
  }

  // Starts the line; returns the pseudo-terminal it printed.
  std::string StartLine(std::vector<std::string> args) {
    args.insert(args.begin(), line_);
    args.insert(args.end(), {"--timeout", "400", "--log"});
    lineProc_.Start(args, "", dir_ + "/line.log");
    std::string first = lineProc_.ReadLines(1, 10);
    if (!first.empty() && first.back() == '\n') first.pop_back();
    return first;
  }
  int FinishLine(std::string* result) {
    const int status = lineProc_.Wait(60);
    *result = lineProc_.ReadLines(1, 1);
    return status;
  }

  // The program sends the files through the modem at `pty`.
  ChildProcess Send(TProgram program, const std::string& lineClass, const std::string& pty,
             const std::vector<std::string>& files) {
    std::vector<std::string> args;
    if (program == TProgram::Efax) {
      args = {"/usr/bin/efax", "-d", pty, lineClass == "2" ? "-o2" : "-o0",
              "-h", "", "-v", "ewinchr", "-t", "5551234"};
    } else {
      // sendfax names the port without /dev/; -x 0 keeps it from writing a log.
      args = {"/usr/sbin/sendfax", "-v", "-x", "0", "-n", "-C",
              lineClass == "2" ? "cls2" : "c2.0", "-l", pty.substr(5), "5551234"};
    }
    args.insert(args.end(), files.begin(), files.end());
    return StartLogged(args, dir_ + "/program.log");
  }

  // The pages the far end stored.
  std::vector<Rows> ReceivedPages() {
    std::vector<fs::path> files;
    if (fs::is_directory(dir_ + "/in")) {
      for (const auto& e : fs::directory_iterator(dir_ + "/in")) files.push_back(e.path());
    }
    EXPECT_EQ(files.size(), 1u);
    return files.empty() ? std::vector<Rows>{} : ReadTiff(files[0].string());
  }

  // efax draws a header over the top rows (even an empty one); sendfax
  // sends the page as it is.
  void ExpectPagesArrived(TProgram program, const std::vector<Rows>& got, size_t count) {
    ASSERT_EQ(got.size(), count);
    for (size_t i = 0; i < count; ++i) {
      const int rows = static_cast<int>(pages_[i].size());
      if (program == TProgram::Efax) {
        EXPECT_GE(MatchingRows(pages_[i], got[i], 40), rows - 42) << "page " << i + 1;
      } else {
        EXPECT_EQ(MatchingRows(pages_[i], got[i], 0), rows) << "page " << i + 1;
      }
    }
  }

  std::string Log(const char* name) { return FileText(dir_ + "/" + name); }

  TempFolder temp_{"telvane-line-c2"};
  std::string dir_ = temp_.Path().string();
  std::string line_;
  std::vector<Rows> pages_;
  ChildProcess lineProc_;
};

}  // namespace line_e2e
