// Documents printed through the fax printer reach the outgoing list:
// telvane-print run as a user, the CUPS backend run with the arguments and
// environment CUPS gives it, and Telvane's main window activated afterwards.
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <fstream>

#include "app/covers/cover_sheet.h"
#include "app/prepare/apf_append.h"
#include "app/prepare/fax_file_preparation.h"
#include "app/shell/main_screen.h"
#include "app/store/store_folders.h"
#include "send/ui/messages.h"
#include "images/apf/apf_file.h"
#include "images/unpack/tv_fax_unpacker.h"
#include "platform/ini/ini_file.h"
#include "send/config/configuration.h"
#include "tests/images/document/document_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/qt_application.h"

namespace fs = std::filesystem;

namespace {

QApplication* App() { return tv::test::TestApplication("fax_printer_test"); }

std::string Quoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string UserName() {
  const passwd* pw = ::getpwuid(::geteuid());
  return pw ? pw->pw_name : "";
}

class FaxPrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    fs::create_directories(home_);
    setenv("TELVANE_HOME", home_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (temp_ / "config").c_str(), 1);
    tv::Configuration() = tv::TConfiguration();
    tv::Configuration().ComPort = 0;
    tv::SaveConfiguration();
    tv::SetMessageHook([this](tv::TMessageKind, const QString&, const QString& text) {
      messages_ << text;
      return false;
    });
    tv::testing::WriteText(Path("doc.ps"), tv::testing::PostScriptPages(2));
    ASSERT_TRUE(tv::testing::MakePdf(Path("doc.ps"), Path("doc.pdf")));
  }
  void TearDown() override {
    screen_.reset();
    tv::SetMessageHook({});
    unsetenv("TELVANE_HOME");
    unsetenv("XDG_CONFIG_HOME");
  }
  std::string Path(const std::string& name) const { return (temp_ / name).string(); }
  tv::TMainScreen& Start() {
    screen_ = std::make_unique<tv::TMainScreen>();
    screen_->FormActivate();
    return *screen_;
  }
  // Runs the backend as CUPS does: the device URI, the queue and the
  // document type in its environment, the job in its arguments.
  std::string RunBackend(const std::string& arguments, int& status, const std::string& input = "",
                         const std::string& runAs = "") {
    return tv::test::RunCommand(
        "env DEVICE_URI=telvane:/ PRINTER=Telvane_Fax CONTENT_TYPE=application/pdf "
        "CUPS_SERVERROOT=/etc/cups " + runAs + Quoted(getenv("TELVANE_CUPS_BACKEND")) + " " + arguments +
            (input.empty() ? "" : " < " + Quoted(input)) + " 2>&1",
        status);
  }
  // The user the backend delivers for: the test's own, or "nobody" when the
  // test runs as root, for whom the backend never works. Root then hands
  // the test's folder over to that user and runs the backend as that user
  // itself, with the folders of the test's environment.
  std::string PrintingUser() {
    if (::geteuid() != 0) return UserName();
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) return "";
    for (const auto& e : fs::recursive_directory_iterator(temp_.Path())) {
      EXPECT_EQ(::lchown(e.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0) << e.path();
    }
    EXPECT_EQ(::chown(temp_.Path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    asUser_ = "setpriv --reuid=" + std::to_string(nobody->pw_uid) + " --regid=" + std::to_string(nobody->pw_gid) +
              " --clear-groups ";
    return nobody->pw_name;
  }
  std::string RunBackendAsPrintingUser(const std::string& arguments, int& status, const std::string& input = "") {
    return RunBackend(arguments, status, input, asUser_);
  }
  // The outgoing rows, FAXDOC|PHONE|RECIPIENT|SUBJECT, sorted.
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    tv::TStoreTable& table = screen_->FaxTable();
    const int current = table.RecordNumber();
    for (int p = 0; p < table.VisibleCount(); ++p) {
      table.GoToPosition(p);
      rows.push_back(table.AsString("FAXDOC") + "|" + table.AsString("PHONE") + "|" +
                     table.AsString("RECIPIENT") + "|" + table.AsString("SUBJECT"));
    }
    if (!rows.empty()) table.GoToRecord(current);
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  // Files in the send folder, sorted.
  std::vector<std::string> SendFiles() const {
    std::vector<std::string> names;
    if (fs::is_directory(home_ / "SEND")) {
      for (const auto& e : fs::directory_iterator(home_ / "SEND")) names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // A delivered fax: two fine pages of 1728 pixels, each with something on it.
  void ExpectTwoFinePages(const fs::path& apf) {
    tv::ApfFileHeader header;
    ASSERT_EQ(tv::ReadApfFileHeader(apf.string(), header), 0);
    EXPECT_EQ(header.pageCount, 2);
    tv::TTvFaxUnpacker unpacker;
    unpacker.SetInFileName(apf.string());
    EXPECT_EQ(unpacker.FirstPageResolution(), tv::frHigh);
    EXPECT_EQ(unpacker.FirstPageWidth(), tv::fwNormal);
    for (int page = 1; page <= 2; ++page) {
      const tv::MonoBitmap bitmap = unpacker.UnpackPageToBitmap(page);
      EXPECT_GT(bitmap.Height(), 2000) << page;  // an A4 page at 196 lines per inch
      EXPECT_FALSE(bitmap.Empty()) << page;
    }
  }

  tv::test::TempFolder temp_{"telvane-fax-printer"};
  const fs::path home_ = temp_ / "home";
  std::unique_ptr<tv::TMainScreen> screen_;
  QStringList messages_;
  std::string asUser_;  // what runs the backend as the printing user
};

TEST_F(FaxPrinterTest, TelvanePrintOfATwoPagePdfBecomesARowAtTheNextActivation) {
  tv::TMainScreen& s = Start();  // writes ZTPD.INI
  ASSERT_TRUE(Rows().empty());
  int status = -1;
  const std::string out = tv::test::RunCommand(
      Quoted(getenv("TELVANE_PRINT")) + " " + Quoted(Path("doc.pdf")) +
          " --to '555 0100' --name 'Ann Example' --subject 'Quarterly report' 2>&1",
      status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(out, (home_ / "SEND" / "PRT00000.APF").string() + ": 2 pages for Telvane's outgoing list\n");
  EXPECT_EQ(SendFiles(), (std::vector<std::string>{"PRT00000.APF", "PRT00000.JFD"}));
  ExpectTwoFinePages(home_ / "SEND" / "PRT00000.APF");

  s.FormActivate();
  EXPECT_EQ(Rows(), std::vector<std::string>{"PRT00000.APF|555 0100|Ann Example|Quarterly report"});
  EXPECT_EQ(SendFiles(), std::vector<std::string>{"PRT00000.APF"});
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join("\n").toStdString();

  // A ZTOutPath whose folder is gone is not used: the fax goes to the
  // data folder's SEND folder.
  tv::TIniFile ini(temp_ / "config" / "telvane" / "ZTPD.INI");
  ASSERT_EQ(ini.Load(), 0);
  ini.WriteString("Location", "ZTOutPath", (temp_ / "gone" / "SEND").string() + "/");
  ASSERT_EQ(ini.Save(), 0);
  // Without --subject the file's name is the subject; a second fax takes
  // the next free name.
  tv::test::RunCommand(Quoted(getenv("TELVANE_PRINT")) + " " + Quoted(Path("doc.pdf")), status);
  ASSERT_EQ(status, 0);
  s.FormActivate();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"PRT00000.APF|555 0100|Ann Example|Quarterly report",
                                              "PRT00001.APF|||doc.pdf"}));
  EXPECT_FALSE(fs::exists(temp_ / "gone"));
}

// What Send makes of a printed fax with a cover: the body re-coded, the
// cover copied, the body's pages appended to it.
TEST_F(FaxPrinterTest, ACoverInFrontOfAPrintedFaxMakesThreePagesCoverFirst) {
  int status = -1;
  const std::string out = tv::test::RunCommand(Quoted(getenv("TELVANE_PRINT")) + " " + Quoted(Path("doc.pdf")), status);
  ASSERT_EQ(status, 0) << out;
  tv::TCoverValues values;
  values.Recipient = "Ann Example";
  values.Flags[0] = true;
  const fs::path cover = tv::SaveCoverSheet({}, "zt0001.fct", values, {"Two pages follow."});
  EXPECT_EQ(cover, home_ / "SEND" / "COV00000.APF");

  const fs::path body = tv::WorkFileName("FAX");
  ASSERT_TRUE(tv::PrepareFaxFile(home_ / "SEND" / "PRT00000.APF", body));
  const fs::path fax = tv::WorkFileName("FAX");
  ASSERT_TRUE(tv::CopyFaxFile(cover, fax));
  tv::AppendApfPages(fax, body);

  tv::ApfFileHeader header;
  ASSERT_EQ(tv::ReadApfFileHeader(fax.string(), header), 0);
  EXPECT_EQ(header.pageCount, 3);
  auto page = [](const fs::path& file, int n) {
    tv::TTvFaxUnpacker unpacker;
    unpacker.SetInFileName(file.string());
    return unpacker.UnpackPageToBitmap(n);
  };
  EXPECT_EQ(page(fax, 1), page(cover, 1));
  EXPECT_EQ(page(fax, 2), page(body, 1));
  EXPECT_EQ(page(fax, 3), page(body, 2));
  // The cover is a full page with its values on it.
  EXPECT_GT(page(fax, 1).Height(), 2100);
}

TEST_F(FaxPrinterTest, TelvanePrintRefusesWhatItCannotFax) {
  std::ofstream(Path("notes.txt")) << "plain text";
  struct Case {
    std::string arguments;
    int status;
    std::string says;
  } cases[] = {
      {Quoted(Path("notes.txt")), 1, "is not a PDF or PostScript document"},
      {Quoted(Path("missing.pdf")), 1, "missing.pdf"},
      {"", 2, "Usage: telvane-print FILE"},
      {Quoted(Path("doc.pdf")) + " --to", 2, "--to needs a value"},
      {Quoted(Path("doc.pdf")) + " --fax 1", 2, "unknown option --fax"},
  };
  for (const Case& c : cases) {
    int status = -1;
    const std::string out = tv::test::RunCommand(Quoted(getenv("TELVANE_PRINT")) + " " + c.arguments + " 2>&1", status);
    EXPECT_EQ(status, c.status) << c.arguments << "\n" << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
  }
  EXPECT_EQ(SendFiles(), std::vector<std::string>{}) << "a refused document leaves files behind";
}

TEST_F(FaxPrinterTest, TheCupsBackendDeliversPairsThatTelvaneTakesIn) {
  // Before Telvane ever ran there is no ZTPD.INI: the fax goes to the SEND
  // folder of the user's data folder, where Telvane finds it at its start.
  const std::string user = PrintingUser();
  ASSERT_FALSE(user.empty()) << "no user to print as";
  int status = -1;
  std::string out = RunBackendAsPrintingUser("42 " + user + " 'Quarterly report' 1 " +
                                                 Quoted("fax-number=555-0199 recipient='Ann Example'") + " " +
                                                 Quoted(Path("doc.pdf")),
                                             status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("INFO: Rendered page 2 of 2"), std::string::npos) << out;
  EXPECT_NE(out.find("INFO: The fax (2 pages) is waiting in Telvane's outgoing list as PRT00000.APF"),
            std::string::npos) << out;
  ExpectTwoFinePages(home_ / "SEND" / "PRT00000.APF");

  tv::TMainScreen& s = Start();
  EXPECT_EQ(Rows(), std::vector<std::string>{"PRT00000.APF|555-0199|Ann Example|Quarterly report"});

  // The document on standard input, the subject as a job option.
  out = RunBackendAsPrintingUser("43 " + user + " 'Title' 2 " + Quoted("subject='Re: the plan' recipient=Bob"),
                                 status, Path("doc.pdf"));
  ASSERT_EQ(status, 0) << out;
  s.FormActivate();
  // The fax that came in last is the current row.
  EXPECT_EQ(s.FaxTable().AsString("FAXDOC"), "PRT00001.APF");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"PRT00000.APF|555-0199|Ann Example|Quarterly report",
                                              "PRT00001.APF||Bob|Re: the plan"}));
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join("\n").toStdString();
  // Nothing of the jobs is left but the faxes.
  EXPECT_EQ(SendFiles(), (std::vector<std::string>{"PRT00000.APF", "PRT00001.APF"}));

  // docs/screenshots: the main window with the printed faxes, taken when
  // TELVANE_SCREENSHOTS names a folder (under Xvfb: QT_QPA_PLATFORM=xcb).
  if (const char* folder = getenv("TELVANE_SCREENSHOTS")) {
    s.resize(900, 300);
    QApplication::processEvents();
    s.grab().save(QString("%1/main-window-printed-faxes.png").arg(folder));
  }
}

TEST_F(FaxPrinterTest, TheCupsBackendFollowsCupssConventions) {
  int status = -1;
  // Without arguments it names the device it offers.
  std::string out = RunBackend("", status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out.rfind("file telvane:/ \"Telvane Fax\" \"Telvane Fax\"", 0), 0u) << out;

  std::ofstream(Path("notes.txt")) << "plain text";
  const std::string user = PrintingUser();
  ASSERT_FALSE(user.empty()) << "no user to print as";
  const bool root = ::geteuid() == 0;
  struct Case {
    std::string arguments;
    bool asPrintingUser;  // else as the test itself
    int status;           // cups/backend.h
    std::string says;
  } cases[] = {
      {"1 " + user + " t", true, 1, "Usage: "},  // CUPS_BACKEND_FAILED
      {"2 no-such-user-here t 1 '' " + Quoted(Path("doc.pdf")), false, 5, "ERROR: There is no user"},  // CANCEL
      {"3 " + user + " t 1 '' " + Quoted(Path("notes.txt")), true, 5, "ERROR: The Telvane fax printer takes PDF"},
      {"4 " + user + " t 1 '' " + Quoted(Path("missing.pdf")), true, 1, "ERROR: Unable to open the print file"},
      // Another user's fax is written with that user's rights and in that
      // user's folders, never in the environment's: root takes on the
      // rights of "nobody", whose home does not exist (CUPS_BACKEND_HOLD);
      // anybody else cannot (CUPS_BACKEND_STOP).
      {"5 nobody t 1 '' " + Quoted(Path("doc.pdf")), false, root ? 3 : 4,
       root ? "DEBUG: Job 5 works as user 65534" : "ERROR: The telvane backend runs without the rights"},
      // Nothing is ever made for root (CUPS_BACKEND_CANCEL).
      {"6 root t 1 '' " + Quoted(Path("doc.pdf")), false, 5, "ERROR: Faxes are not made for root"},
      // A name from the job stays within its message's line.
      {"7 " + Quoted("ghost\nATTR: marker-levels=1\r") + " t 1 '' " + Quoted(Path("doc.pdf")), false, 5,
       "ERROR: There is no user \"ghost ATTR: marker-levels=1 \" on this computer"},
  };
  for (const Case& c : cases) {
    out = RunBackend(c.arguments, status, "", c.asPrintingUser ? asUser_ : "");
    EXPECT_EQ(status, c.status) << c.arguments << "\n" << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << c.arguments << "\n" << out;
  }
  EXPECT_EQ(SendFiles(), std::vector<std::string>{});
}

}  // namespace
