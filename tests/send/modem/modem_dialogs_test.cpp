// Opening modem ports, modem commands and the three modem dialogs, against
// scripted modems on virtual time. The six port slots lead to test devices
// that behave as a modem, a silent port, a port another program holds or a
// device that does not exist.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <map>
#include <stdexcept>

#include "tests/support/virtual_loop.h"
#include "platform/core/error_codes.h"
#include "platform/ini/ini_file.h"
#include "tests/support/scripted_modem.h"
#include "send/config/app_folder.h"
#include "send/config/configuration.h"
#include "send/fax/qt_com_port.h"
#include "send/fax/send_fax.h"
#include "send/modem/check_fax_class_form.h"
#include "send/modem/find_modem_form.h"
#include "send/modem/modem_port.h"
#include "send/modem/reset_modem_form.h"
#include "send_test_support.h"

namespace tv {
namespace {

// The six slots map to /dev/test1 to /dev/test6, and the opener reads the slot back from the path,
// so each slot's behaviour is chosen through the maps below.
struct ModemDialogs : testing::Test {
  QApplication* app = test::TestApp();
  TVirtualLoop loop;
  // What the device of each slot does when opened: a scripted modem, or an
  // error code. A slot with neither is a port where nothing answers.
  std::map<int, std::unique_ptr<TScriptedModem>> modems;
  // An error code of 1 makes the opener throw instead of returning a code, which checks the thrown
  // path.
  std::map<int, int> errors;
  // Silent modems are made when their slot is opened and kept here so they outlive the port's use
  // of them.
  std::map<int, std::unique_ptr<TScriptedModem>> silent;
  TTvQtComPort port{loop};

  ModemDialogs() {
    for (int slot = 0; slot < kPortSlots; ++slot)
      Configuration().PortDevices[static_cast<size_t>(slot)] = "/dev/test" + std::to_string(slot + 1);
    port.SetDeviceOpener([this](const std::string& path, const TLineSettings&,
                                std::unique_ptr<TLineDevice>& device, std::string& reason) {
      // Only the last character is read, e.g. "/dev/test3" gives slot 3, which works because the
      // slots are single digits.
      const int slot = path.back() - '0';
      if (errors.count(slot)) {
        if (errors[slot] == 1) throw std::runtime_error("the line driver failed");
        reason = path + ": test device";
        return errors[slot];
      }
      if (modems.count(slot)) {
        device = modems[slot]->Connect();
      } else {
        silent[slot] = std::make_unique<TScriptedModem>(loop);
        // No strict end: an unused script on a silent port does not fail the test.
        silent[slot]->SetStrictEnd(false);
        device = silent[slot]->Connect();
      }
      return 0;
    });
  }
  // Configuration is global; resetting it keeps the port devices and reset settings from reaching
  // later tests.
  ~ModemDialogs() override { Configuration() = TConfiguration(); }

  // A modem that answers each of the commands with OK.
  TScriptedModem& Modem(int slot, std::vector<std::pair<std::string, std::string>> exchange) {
    modems[slot] = std::make_unique<TScriptedModem>(loop);
    for (const auto& [command, reply] : exchange) {
      modems[slot]->Expect(command);
      // An empty reply leaves the modem silent for that command, which tests use for timeouts.
      if (!reply.empty()) modems[slot]->Reply(reply, 2);
    }
    return *modems[slot];
  }
};

TEST_F(ModemDialogs, OpenModemPortDescribesEachFailure) {
  struct Case { int code; const char* message; };
  const Case cases[] = {
      {0, ""},
      {ecHardware,
       "The communications port is in use ( Com 3 )\n\nPlease make sure that all communication "
       "programs (internet, AOL, etc) are closed, and then try again."},
      {ecAlreadyOpen,
       "The communications port is in use ( Com 3 )\n\nPlease make sure that all communication "
       "programs (internet, AOL, etc) are closed, and then try again."},
      {ecBadId, "Unable to open the specified communications port ( Com3 )"},
      {ecBaudRate,
       "Unable to open the specified communications port ( Com3 )\nError message: ie_Baudrate - "
       "unsupported baud rate (/dev/test3: test device)"},
      {ecFontFileNotFound,
       "Unable to open the specified communications port ( Com3 )\nError message: Unknown error"},
      {1, "Unable to open the specified communications port( Com3 )\nError message: the line "
          "driver failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    errors.clear();
    if (c.code != 0) errors[3] = c.code;
    SelectPortSlot(port, 3);
    QString message;
    EXPECT_EQ(c.code == 0, OpenModemPort(port, message));
    EXPECT_EQ(c.message, message);
    // The port's open state agrees with what OpenModemPort reported.
    EXPECT_EQ(c.code == 0, port.Open());
    port.SetOpen(false);
  }
}

TEST_F(ModemDialogs, ModemCommandsGetATInFrontAndWaitForOK) {
  struct Case { const char* typed; const char* sent; const char* reply; bool ok; };
  // "&F1" and "Z" gain an AT prefix, "atz" and "Mat" are sent unchanged, and a lower-case "ok"
  // counts as success.
  const Case cases[] = {{"&F1", "AT&F1", "\r\nok\r\n", true},
                        {"atz", "atz", "\r\nOK\r\n", true},
                        {"Mat", "Mat", "\r\nOK\r\n", true},
                        {"Z", "ATZ", "\r\nERROR\r\n", false},
                        {"ATZ", "ATZ", "", false}};  // no answer within 36 ticks
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Modem(1, {{std::string(c.sent) + "\r", c.reply}});
    SelectPortSlot(port, 1);
    port.SetOpen(true);
    QString command = c.typed;
    const int64_t start = loop.NowMs();
    EXPECT_EQ(c.ok, SendModemCommand(port, command));
    // The command is rewritten in place to the text that was sent.
    EXPECT_EQ(c.sent, command);
    EXPECT_TRUE(modems[1]->Finished()) << modems[1]->Report();
    // With no answer the wait lasts 36 ticks of 55 ms, 1980 ms of virtual time.
    if (!*c.reply) EXPECT_EQ(36 * 55, loop.NowMs() - start);
    port.SetOpen(false);
  }
  // A closed port is no exception, just no reset.
  QString command = "ATZ";
  // A closed port makes the command fail without throwing.
  EXPECT_FALSE(SendModemCommand(port, command));
  Modem(1, {{"AT&F\r", "\r\nOK\r\n"}});
  port.SetOpen(true);
  // The factory reset sends AT&F and succeeds on OK.
  EXPECT_TRUE(SendFactoryReset(port));
}

TEST_F(ModemDialogs, FindModemProbesEverySlot) {
  struct Case {
    std::vector<int> modems, held, missing;
    int found;
    const char* message;
  };
  const Case cases[] = {
      {{2, 4}, {3}, {5}, 2,
       "A modem was found on Com Port 2. We suggest setting the Port as Com 2."},
      {{}, {3}, {5}, -1,
       "No modem found. Please make sure that all communication programs (internet, AOL, etc) "
       "are closed, and then try again. If you know which Com port your modem uses, you can "
       "also just set the Port to that setting"},
      {{}, {}, {1, 2, 3, 4, 5, 6}, -1,
       "No modem found. If you know which Com port your modem uses, you can also just set the "
       "Port to that setting"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.found);
    modems.clear();
    errors.clear();
    for (int slot : c.modems) Modem(slot, {{"AT\r", "\r\nOK\r\n"}});
    for (int slot : c.held) errors[slot] = ecHardware;
    for (int slot : c.missing) errors[slot] = ecBadId;
    TFindModemForm form;
    form.SetPort(&port);
    form.show();
    // Showing the dialog queues the search, so processing events runs it to the end.
    QApplication::processEvents();  // the search runs when the dialog is shown
    EXPECT_EQ(c.found, form.FoundPort());
    EXPECT_EQ(c.message, form.findChild<QLabel*>("Label7")->text());
    EXPECT_TRUE(form.findChild<QPushButton*>("OkButton")->isVisible());
    EXPECT_EQ("Find Modem", form.windowTitle());
    // The port is closed again after the search.
    EXPECT_FALSE(port.Open());
    if (c.found == 2) {
      // Slots 1 and 6 lead to silent ports, which show as Unknown.
      const char* expected[] = {"Com 1 (/dev/test1): Unknown", "Com 2 (/dev/test2): MODEM",
                                "Com 3 (/dev/test3): Port is already open (could be modem)",
                                "Com 4 (/dev/test4): MODEM", "Com 5 (/dev/test5): Port does not exist",
                                "Com 6 (/dev/test6): Unknown"};
      for (int i = 0; i < 6; ++i)
        EXPECT_EQ(expected[i], form.findChild<QLabel*>(QString("Label%1").arg(i + 1))->text());
      for (int slot : {2, 4}) EXPECT_TRUE(modems[slot]->Finished()) << modems[slot]->Report();
    }
  }
}

TEST_F(ModemDialogs, CheckFaxClassRecommendsTheNewestClass) {
  struct Case {
    const char* reply;
    int recommended;
    const char* labels[3];
    const char* status;
  };
  const char* advice =
      ") or auto detect. If you experience problems, try Class 1.\n\n(note: US Robotics users "
      "should read the help section on troubleshooting)";
  const char* unable = "Unable to determine Fax Class support from modem on Com 3";
  const Case cases[] = {
      {"0,1,2.0", 2,
       {"Class 1   : Supported", "Class 2   : Not Supported", "Class 2.0 : Supported"}, "2.0"},
      {"0,1,2", 1,
       {"Class 1   : Supported", "Class 2   : Supported (recommended)",
        "Class 2.0 : Not Supported"},
       "2"},
      {"0,1", 0,
       {"Class 1   : Supported (recommended)", "Class 2   : Not Supported",
        "Class 2.0 : Not Supported"},
       "1"},
      {"0", -1, {"Class 1   : unknown", "Class 2   : unknown", "Class 2.0 : unknown"}, nullptr},
      {"", -1, {"Class 1   : unknown", "Class 2   : unknown", "Class 2.0 : unknown"}, nullptr},
  };
  TTvSendFax fax;
  fax.SetComPort(&port);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    // Unlike QueryModemClasses, the dialog sends AT&F before the class query.
    Modem(3, {{"AT&F\r", "\r\nOK\r\n"},
              {"AT+FCLASS=?\r", *c.reply ? "\r\n" + std::string(c.reply) + "\r\n\r\nOK\r\n" : ""}});
    TCheckFaxClassForm form;
    form.SetPort(&port);
    form.SetFax(&fax);
    form.SetPortNumber(3);
    form.CheckClasses();
    EXPECT_EQ(c.recommended, form.RecommendedClass());
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(c.labels[i], form.findChild<QLabel*>(QString("Label%1").arg(i + 1))->text());
    const QString status = form.findChild<QLabel*>("Status")->text();
    if (c.status) {
      EXPECT_EQ("Class " + QString(c.status), form.RecommendedClassName());
      EXPECT_EQ("Try using the recommended Fax Class (Class " + QString(c.status) + advice, status);
    } else {
      EXPECT_EQ("", form.RecommendedClassName());
      EXPECT_EQ(unable, status);
    }
    // Label3 is bold only when Class 2.0 is the recommendation.
    EXPECT_EQ(c.recommended == 2, form.findChild<QLabel*>("Label3")->font().bold());
    EXPECT_EQ("Check Fax Class", form.windowTitle());
    EXPECT_FALSE(port.Open());
  }

  // A port that cannot be opened: its message, and every class unknown.
  errors[3] = ecHardware;
  TCheckFaxClassForm form;
  form.SetPort(&port);
  form.SetFax(&fax);
  form.SetPortNumber(3);
  form.CheckClasses();
  EXPECT_TRUE(form.findChild<QLabel*>("Status")->text().startsWith(
      "The communications port is in use ( Com 3 )"));
  EXPECT_EQ("Class 2.0 : unknown", form.findChild<QLabel*>("Label3")->text());
  EXPECT_FALSE(form.findChild<QPushButton*>("OkButton")->isHidden());
}

TEST_F(ModemDialogs, TheResetDialogSendsTheStringAndShowsTheOutcome) {
  struct Case { const char* typed; const char* sent; const char* reply; const char* status; };
  const Case cases[] = {{"&F1", "AT&F1", "\r\nOK\r\n", "Modem reset"},
                        {"ATZ", "ATZ", "", "Unable to reset modem"}};
  // The form has its own port on the virtual loop, so it needs its own opener.
  TResetModemForm form(nullptr, &loop);
  form.Port().SetDeviceOpener([this](const std::string& path, const TLineSettings& settings,
                                     std::unique_ptr<TLineDevice>& device, std::string& reason) {
    const int slot = path.back() - '0';
    if (errors.count(slot)) return errors[slot];
    device = modems[slot]->Connect();
    (void)settings;
    (void)reason;
    return 0;
  });
  // Index 1 selects Com2, whose device is /dev/test2.
  form.SetComPortIndex(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Modem(2, {{std::string(c.sent) + "\r", c.reply}});
    form.SetResetString(c.typed);
    form.ResetClick();
    EXPECT_EQ(c.status, form.StatusText());
    EXPECT_EQ(c.sent, form.ResetString());
    // The port is closed again after each reset attempt.
    EXPECT_FALSE(form.Port().Open());
    EXPECT_TRUE(form.findChild<QPushButton*>("OkButton")->isEnabled());
  }
  // A port that does not exist is reported with the short open-failure text for Com2.
  errors[2] = ecBadId;
  form.ResetClick();
  EXPECT_EQ("Unable to open the specified communications port ( Com2 )", form.StatusText());

  EXPECT_EQ("Reset The Modem Now", form.findChild<QPushButton*>("Helpbutton")->accessibleName());
  EXPECT_EQ("Ok", form.findChild<QPushButton*>("OkButton")->accessibleName());
  EXPECT_EQ("Com2 (/dev/test2)", form.findChild<QRadioButton*>("Com2")->accessibleName());
  EXPECT_EQ("Use the following reset string:",
            form.findChild<QLineEdit*>("ResetString")->accessibleName());
  EXPECT_EQ("Always use this reset string before sending or receiving faxes",
            form.findChild<QCheckBox*>("AlwaysUse")->accessibleName());
}

TEST_F(ModemDialogs, RunModemResetDialogReloadsAndKeepsTheResetSettings) {
  test::TestFolder home;
  ::setenv("TELVANE_HOME", home.path.c_str(), 1);
  std::ofstream(home.path / "ZT.INI") << "[Modem]\r\nComPort=2\r\n[Resetting]\r\nString=ATZ\r\n"
                                         "Always=1\r\n";
  Configuration().ResetString = "NOT SAVED";
  Configuration().UserName = "NOT SAVED";
  bool seen = false;
  // A zero-delay timer runs inside the modal dialog's event loop, since RunModemResetDialog blocks
  // until the dialog closes.
  QTimer::singleShot(0, [&] {
    auto* form = qobject_cast<TResetModemForm*>(QApplication::activeModalWidget());
    ASSERT_NE(nullptr, form);
    seen = true;
    EXPECT_EQ(2, form->ComPortIndex());
    EXPECT_EQ("ATZ", form->ResetString());
    EXPECT_TRUE(form->AlwaysUse());
    form->SetComPortIndex(4);
    form->SetResetString("AT&F2");
    form->SetAlwaysUse(false);
    form->findChild<QPushButton*>("OkButton")->click();
  });
  RunModemResetDialog();
  EXPECT_TRUE(seen);
  EXPECT_EQ("AT&F2", Configuration().ResetString);
  // The in-memory settings are reloaded from the file, so UserName, which the INI lacks, replaces
  // "NOT SAVED" with an empty value.
  EXPECT_EQ("", Configuration().UserName);
  TConfiguration saved;
  LoadConfiguration(saved, ConfigurationPath());
  EXPECT_EQ("AT&F2", saved.ResetString);
  EXPECT_FALSE(saved.ResetAlways);
  // Saving keeps the new reset string and the cleared Always flag, but ComPort stays at the 2 read
  // from the file.
  EXPECT_EQ(2, saved.ComPort);  // the port chosen in the dialog is not kept
  ::unsetenv("TELVANE_HOME");
}

}  // namespace
}  // namespace tv
