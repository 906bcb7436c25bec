// Faults on the line, end to end: telvane-line's far end (or its modem)
// misbehaves on purpose, and telvane-fax must end each call with its
// designed message, keep the pages that arrived, and, receiving, go on to
// take the next call. Shared by the line-fault test programs (split so that
// each stays within the end-to-end time limit).
#pragma once

#include <csignal>
#include <regex>

#include "class1_line_calls.h"

namespace tv::e2e {

// What a fault must lead to.
struct FaultCase {
  const char* fault;        // what goes wrong, for the test's messages
  std::string lineOptions;  // telvane-line's options for it
  std::string message;      // the call's message ("" when the call succeeds)
  int keptPages;            // receiving: pages of the fax kept from the failed call
  int farEndPages;          // sending: pages the far end stored
};

struct FaultCall : LineCall {
  // The fax that the tests send, or that the far end sends: two text pages.
  std::vector<RasterPage> document;
  std::string apf, tiff;

  void SetUp() override {
    if (!ToolsPresent()) GTEST_SKIP() << "telvane-line or telvane-fax is not built";
    apf = MakeTextFax("DOC", 2, false);
    document = DecodeApf(apf);
    ASSERT_EQ(2u, document.size());
    tiff = (dir / "doc.tif").string();
    ASSERT_TRUE(WriteTiff(tiff, document));
  }

  void StopLine() {
    if (lines.empty()) return;
    lines.back()->Signal(SIGTERM);
    lines.back()->Wait(20);
  }

  // Sends the fax to a far end with the fault; the line waits for a second
  // call, so that it stays up until the program has finished with the first.
  void SendWithFault(const FaultCase& c, const std::string& faxOptions = "") {
    SCOPED_TRACE(c.fault);
    const std::string link = NewLink();
    fs::path rx = dir / ("rx" + std::to_string(calls));
    fs::create_directories(rx);
    ASSERT_TRUE(StartLine("--answer " + rx.string() + " --calls 2 " + c.lineOptions, link))
        << "telvane-line gave no modem";
    int status = -1;
    const std::string output = RunCommand(kFax + " send --port " + link + " --to 5551234 " +
                                              faxOptions + " " + apf,
                                          status);
    const std::string result = LineResult();
    StopLine();
    const bool sent = c.message.empty();
    EXPECT_EQ(sent ? 0 : 1, status) << output;
    EXPECT_TRUE(HasLine(output, sent ? "Fax sent" : c.message)) << output;
    EXPECT_NE(std::string::npos, result.find("pages=" + std::to_string(c.farEndPages) + " "))
        << result;
  }

  // Receives from a far end that calls twice, the first time with the
  // fault, in one receive session without --once. The session ends when
  // the line ends after its calls (the modem goes away); what it printed
  // is returned.
  std::string ReceiveWithFault(const FaultCase& c, int lineCalls, const std::string& faxOptions = "") {
    SCOPED_TRACE(c.fault);
    const std::string link = NewLink();
    const fs::path rx = dir / ("rx" + std::to_string(calls));
    fs::create_directories(rx);
    EXPECT_TRUE(StartLine("--call " + tiff + " --calls " + std::to_string(lineCalls) +
                              " --faulty-calls 1 " + c.lineOptions,
                          link))
        << "telvane-line gave no modem";
    test::ChildProcess fax;
    const std::string out = (rx / "receive.out").string();
    EXPECT_TRUE(fax.StartShell(kFax + " receive --port " + link + " --dir " + rx.string() + " " +
                                   faxOptions,
                               out));
    const int status = fax.Wait(300);
    StopLine();
    const std::string output = ReadFile(out);
    EXPECT_EQ(1, status) << "a receive session ends only when its modem has gone\n" << output;
    EXPECT_NE(std::string::npos, output.find("telvane-fax: the modem went away")) << output;
    if (!c.message.empty()) {
      EXPECT_NE(std::string::npos, output.find("call failed: " + c.message)) << output;
    }
    // The fax of the failed call: the pages that arrived, the first one
    // whole, shown as incomplete and never as received.
    const std::string incomplete = (rx / "FAX0001.APF").string();
    if (c.keptPages > 0) {
      EXPECT_NE(std::string::npos, output.find("incomplete " + incomplete + " pages " +
                                               std::to_string(c.keptPages)))
          << output;
      EXPECT_EQ(std::string::npos, output.find("received " + incomplete)) << output;
      std::vector<RasterPage> kept = DecodeApf(incomplete);
      EXPECT_EQ(static_cast<size_t>(c.keptPages), kept.size());
      if (!kept.empty()) ExpectSamePage(document[0], kept[0], 1);
    }
    return output;
  }

  static bool HasLine(const std::string& output, const std::string& line) {
    return ("\n" + output).find("\n" + line + "\n") != std::string::npos;
  }

  // The faxes the session received whole, as they were named.
  static std::vector<std::string> Received(const std::string& output) {
    std::vector<std::string> files;
    const std::regex line("received (\\S+) pages ([0-9]+)");
    for (auto it = std::sregex_iterator(output.begin(), output.end(), line);
         it != std::sregex_iterator(); ++it)
      files.push_back((*it)[1]);
    return files;
  }

  // The next call after the fault arrives whole.
  void ExpectNextCallReceived(const std::string& output, size_t calls) {
    const std::vector<std::string> files = Received(output);
    ASSERT_EQ(calls, files.size()) << output;
    std::vector<RasterPage> got = DecodeApf(files.back());
    ASSERT_EQ(document.size(), got.size()) << files.back();
    for (size_t p = 0; p < got.size(); ++p) ExpectSamePage(document[p], got[p], static_cast<int>(p + 1));
  }
};

}  // namespace tv::e2e
