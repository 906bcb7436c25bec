// Installing as a user does: scripts/install.sh (what make install runs)
// puts the built tree into an empty prefix below DESTDIR; every installed
// command answers --version and --help from there, the installed program
// starts on an empty data folder with the installed help pages, templates
// and virtual line, and scripts/uninstall.sh leaves nothing behind. The
// shipped desktop entry and manual pages pass their checkers without a
// warning.
#include <gtest/gtest.h>
#include <signal.h>

#include <QElapsedTimer>
#include <QThread>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "telvane_version.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// The source tree (tests/app/main/data is TELVANE_TEST_DATA).
const fs::path kSource = fs::path(TELVANE_TEST_DATA).parent_path().parent_path().parent_path().parent_path();
const std::string kPrefix = "/usr/local";

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

std::string Shell(const std::string& command, int& status) { return tv::test::RunCommand(command, status); }

// The installed commands and the first word their --version prints.
struct TCommand {
  const char* path;  // below the prefix
  const char* name;  // as --version names it
};
const TCommand kCommands[] = {
    {"bin/telvane", "telvane"},
    {"bin/telvane-fax", "telvane-fax"},
    {"bin/telvane-line", "telvane-line"},
    {"bin/telvane-print", "telvane-print"},
    {"bin/telvane-cover-template", "telvane-cover-template"},
    {"lib/telvane/telvane", "telvane (CUPS backend)"},
};

bool WaitFor(const fs::path& file, int ms) {
  QElapsedTimer timer;
  timer.start();
  while (!fs::exists(file) && timer.elapsed() < ms) QThread::msleep(50);
  return fs::exists(file);
}

TEST(Install, IntoAnEmptyPrefixRunsFromThereAndUninstallsWithoutATrace) {
  tv::test::TempFolder temp{"tv-install"};
  const fs::path dest = temp / "dest";
  fs::create_directories(dest);
  const fs::path root = dest / "usr" / "local";
  const std::string env = "env DESTDIR=" + Quoted(dest) + " ";
  int status = -1;
  std::string out = Shell(env + "bash " + Quoted(kSource / "scripts/install.sh") + " " +
                            Quoted(TELVANE_BUILD_DIR) + " " + kPrefix,
                        status);
  ASSERT_EQ(status, 0) << out;

  for (const TCommand& c : kCommands) {
    SCOPED_TRACE(c.path);
    const fs::path program = root / c.path;
    ASSERT_TRUE(fs::exists(program));
    out = Shell(Quoted(program) + " --version", status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, std::string(c.name) + " " + TELVANE_VERSION + "\n");
    out = Shell(Quoted(program) + " --help", status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(out.find("Usage"), std::string::npos) << out;
  }
  out = Shell(Quoted(root / "lib/telvane/setup-fax-printer.sh") + " --help", status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("Telvane_Fax"), std::string::npos) << out;

  // The installed program takes the installed files, not the source tree's.
  const fs::path home = temp / "data";
  const std::string programEnv = "env TELVANE_HOME=" + Quoted(home) + " XDG_CONFIG_HOME=" + Quoted(temp / "config") +
                                 " QT_QPA_PLATFORM=offscreen ";
  out = Shell(programEnv + Quoted(root / "bin/telvane") + " --help", status);
  for (const std::string& line : {"Data folder:      " + home.string(),
                                  "Help pages:       " + (root / "share/telvane/help").string(),
                                  "Cover templates:  " + (root / "share/telvane/Covers").string(),
                                  "Virtual line:     " + (root / "bin/telvane-line").string()})
    EXPECT_NE(out.find(line + "\n"), std::string::npos) << line << "\nin\n" << out;
  for (const char* page : {"1009.html", "1032.html", "images/main-window.png"})
    EXPECT_TRUE(fs::exists(root / "share/telvane/help" / page)) << page;
  EXPECT_TRUE(fs::exists(root / "share/telvane/Covers/zt0001.fct"));

  // A first start on an empty data folder, ended in order.
  tv::test::ChildProcess program;
  ASSERT_TRUE(program.StartShell(programEnv + Quoted(root / "bin/telvane"),
                                 (temp / "program.out").string()));
  for (const char* name : {"ZTOUT.DBF", "ZTREC.CDX", "SEND", "RECEIVE"})
    EXPECT_TRUE(WaitFor(home / name, 60000)) << "the installed program did not make " << name;
  QThread::msleep(300);
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(30), 0);
  EXPECT_TRUE(fs::exists(home / "ZT.INI")) << "the close did not save the settings";

  out = Shell(env + "bash " + Quoted(kSource / "scripts/uninstall.sh") + " " + kPrefix, status);
  ASSERT_EQ(status, 0) << out;
  std::string left;
  for (const auto& entry : fs::recursive_directory_iterator(dest)) left += entry.path().string() + "\n";
  EXPECT_TRUE(left.empty()) << "left behind:\n" << left;
  // The user's data is no part of the installation.
  EXPECT_TRUE(fs::exists(home / "ZTOUT.DBF"));
}

TEST(Install, UninstallWithoutAnInstallationSaysSoAndRemovesNothing) {
  tv::test::TempFolder temp{"tv-uninstall"};
  fs::create_directories(temp / "usr/local/bin");
  std::ofstream(temp / "usr/local/bin/telvane") << "someone else's";
  int status = -1;
  const std::string out =
      Shell("env DESTDIR=" + Quoted(temp.Path()) + " bash " + Quoted(kSource / "scripts/uninstall.sh") + " " + kPrefix,
          status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find("not installed"), std::string::npos) << out;
  EXPECT_TRUE(fs::exists(temp / "usr/local/bin/telvane"));
}

// The checkers print nothing for a clean file.
TEST(ShippedFiles, TheDesktopEntryAndTheManualPagesPassTheirCheckersWithoutAWarning) {
  int status = -1;
  std::string out = Shell("desktop-file-validate " + Quoted(kSource / "resources/telvane.desktop"), status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "");
  for (const TCommand& c : kCommands) {
    if (std::string(c.path).rfind("bin/", 0) != 0) continue;  // the backend is in telvane-print(1)
    const fs::path page = kSource / "resources/man" / (std::string(c.name) + ".1");
    SCOPED_TRACE(page.string());
    ASSERT_TRUE(fs::exists(page));
    out = Shell("env MANWIDTH=80 man --warnings -l " + Quoted(page) + " 2>&1 >/dev/null", status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "");
    out = Shell("groff -man -ww -z " + Quoted(page), status);
    EXPECT_EQ(out, "");
    std::ifstream in(page);
    std::string th;
    std::getline(in, th);
    EXPECT_NE(th.find(std::string("\"Telvane ") + TELVANE_VERSION + "\""), std::string::npos) << th;
  }
}

}  // namespace
