// The send and preferences dialogs offscreen: the send dialog's header
// line, its settings and the order it applies them in, its refusals while a
// send runs and its outcome texts; the preferences dialog's copy to and from
// the configuration, its checks and the virtual test line; and the shared
// rules of both. Ports are scripted modems on virtual time.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstdlib>

#include "platform/core/error_codes.h"
#include "platform/ini/ini_file.h"
#include "send/config/configuration.h"
#include "send/dialog/dialog_settings.h"
#include "send/dialog/preferences_form.h"
#include "send/dialog/send_fax_form.h"
#include "send/fax/qt_com_port.h"
#include "send/fax/send_fax.h"
#include "send/sound/wave_sound.h"
#include "send/ui/messages.h"
#include "send/ui/modal_dialog.h"
#include "send/ui/radio_group.h"
#include "send/virtual/virtual_fax_line.h"
#include "send_test_support.h"
#include "tests/support/scripted_modem.h"
#include "tests/support/virtual_loop.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh configuration, a TELVANE_HOME folder of its own and a virtual clock for
// the ports. The messages the dialogs would show are collected as "caption: text" instead of
// appearing as boxes.
struct SendDialogs : testing::Test {
  QApplication* app = test::TestApp();
  test::TestFolder home;
  TVirtualLoop loop;
  QStringList messages;

  SendDialogs() {
    setenv("TELVANE_HOME", home.path.c_str(), 1);
    Configuration() = TConfiguration();
    // Naming each slot's device /dev/testN, with N the slot plus one, lets a test tell which slot
    // a dialog used: slot 2 is /dev/test3.
    for (int slot = 0; slot < kPortSlots; ++slot)
      Configuration().PortDevices[static_cast<size_t>(slot)] = "/dev/test" + std::to_string(slot + 1);
    SetMessageHook([this](TMessageKind, const QString& caption, const QString& text) {
      messages << caption + ": " + text;
      return false;
    });
  }
  ~SendDialogs() override {
    // The hooks and the configuration are global, and resetting them keeps one test's state out of
    // the next.
    SetDialogHook({});
    SetMessageHook({});
    Configuration() = TConfiguration();
    unsetenv("TELVANE_HOME");
  }
  // Finds a button by object name and reports a missing one under that name.
  static QPushButton* Button(QWidget& form, const char* name) {
    auto* button = form.findChild<QPushButton*>(name);
    EXPECT_NE(nullptr, button) << name;
    return button;
  }
};

TEST_F(SendDialogs, HeaderLineFollowsNameAndStationId) {
  const QDateTime when(QDate(2026, 3, 5), QTime(15, 7));
  struct Case { const char* name; const char* id; const char* header; };
  // With neither a name nor an id, only two blanks remain before "on". An id alone still brings
  // "by " and $I. 15:07 is written 03:07pm.
  const Case cases[] = {
      {"Ann", "+49 30 1", "Page $P of $N, Sent by Ann, $I  on 5 Mar 2026 at 03:07pm"},
      {"", "", "Page $P of $N, Sent  on 5 Mar 2026 at 03:07pm"},
      // A name of blanks: no "by ", but the blanks and the comma.
      {"  ", "", "Page $P of $N, Sent   , on 5 Mar 2026 at 03:07pm"},
      {"", "123", "Page $P of $N, Sent by  $I  on 5 Mar 2026 at 03:07pm"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.header, BuildHeaderText(c.name, c.id, when)) << c.name;
  // Midnight is written 12:00am and half past noon 12:30pm, so both hour 0 and hour 12 show as 12.
  EXPECT_EQ("Page $P of $N, Sent  on 1 Dec 2026 at 12:00am",
            BuildHeaderText("", "", QDateTime(QDate(2026, 12, 1), QTime(0, 0))));
  EXPECT_EQ("Page $P of $N, Sent  on 1 Dec 2026 at 12:30pm",
            BuildHeaderText("", "", QDateTime(QDate(2026, 12, 1), QTime(12, 30))));
}

TEST_F(SendDialogs, SharedRules) {
  // Indexes map to fixed rates: 0 is 2400, 1 is 4800, 3 is 28800 and 5 is 14400. No selection (-1)
  // falls back to 9600.
  EXPECT_EQ(9600, RateOfIndex(-1));  // no rate selected
  EXPECT_EQ(14400, RateOfIndex(5));
  EXPECT_EQ(2400, RateOfIndex(0));
  EXPECT_EQ(3, IndexOfRate(28800));
  EXPECT_EQ(1, IndexOfRate(4800));
  struct Case { const char* typed; const char* used; };
  // "x3" and "Z" get AT in front, while "atz" and "Mat" are kept as typed, case included.
  for (const Case& c : {Case{"x3", "ATx3"}, Case{"atz", "atz"}, Case{"Mat", "Mat"}, Case{"Z", "ATZ"}})
    EXPECT_EQ(c.used, TypedModemCommand(c.typed)) << c.typed;
  // The component then stores its own form of it.
  TTvSendFax fax;
  fax.SetModemInit(TypedModemCommand("x3"));
  // The component uppercases what it is given and adds its own AT, so "Mat" is stored as "ATMAT".
  EXPECT_EQ("ATX3", fax.ModemInit());
  fax.SetModemInit(TypedModemCommand("Mat"));
  EXPECT_EQ("ATMAT", fax.ModemInit());
}

TEST_F(SendDialogs, SendAppliesSettingsAndRefusesWhileSending) {
  TScriptedModem modem(loop);
  modem.SetStrictEnd(false);
  TSendFaxForm form(nullptr, &loop);
  // The port opens the scripted modem instead of a device, so the send runs on the virtual clock.
  form.TvComPort1().SetDeviceOpener(modem.Opener());
  EXPECT_EQ("Send Fax", form.windowTitle());
  EXPECT_EQ("Cancelled", form.SendResult);
  // No rate is selected at first, which later gives a DesiredBPS of 9600.
  EXPECT_EQ(-1, form.TransferRate().currentIndex());
  form.FaxFileName = (home.path / "FAX00000.APF").c_str();
  test::WriteTestApf(home.path / "FAX00000.APF", 1);
  form.RecipientPhone = "5551234";
  form.show();
  EXPECT_EQ("5551234", form.PhoneNumber().text());
  // Index 2 is slot 2, which the port reports as Com3 on /dev/test3. Pulse (index 1) and a checked
  // IgnoreBusy show up as ToneDial and DetectBusy both false.
  form.ComPort().SetItemIndex(2);
  form.FaxClass().SetItemIndex(2);
  form.ToneOrPulse().SetItemIndex(1);
  form.IgnoreBusy().setChecked(true);
  form.ModemInit().setText("x3");
  // The group of three stops at the first text that is not a number.
  form.DialAttempts().setText("5");
  // "x" stops the group, so RetryWait and the Timeout of 30 after it are not taken and both stay
  // 60, while DialAttempts takes 5.
  form.RetryWait().setText("x");
  form.TimeOut().setText("30");
  form.StationID().setText("+49 30 1");
  Button(form, "SendFaxButton")->click();
  ASSERT_TRUE(form.Sending()) << messages.join("\n").toStdString();
  TTvSendFax& fax = form.TvSendFax1();
  EXPECT_EQ(3, form.TvComPort1().ComNumber());
  EXPECT_EQ("/dev/test3", form.TvComPort1().DevicePath());
  EXPECT_EQ(fcClass2, fax.FaxClass());
  EXPECT_FALSE(fax.ToneDial());
  EXPECT_FALSE(fax.DetectBusy());
  EXPECT_EQ(9600, fax.DesiredBPS());
  EXPECT_EQ("ATX3", fax.ModemInit());
  EXPECT_EQ(5, fax.DialAttempts());
  EXPECT_EQ(60, fax.DialRetryWait());
  EXPECT_EQ(60, fax.DialWait());
  EXPECT_EQ("5551234", fax.PhoneNumber());
  // With no user name but a station id, the header reads "Sent by  $I".
  EXPECT_TRUE(fax.HeaderLine().startsWith("Page $P of $N, Sent by  $I  on "));
  EXPECT_FALSE(form.StatusShown());

  // While it sends, the send, close and modem buttons only beep.
  Button(form, "SendFaxButton")->click();
  Button(form, "CloseButton")->click();
  Button(form, "FindModemButton")->click();
  // Rejecting the dialog, as Escape would, is refused too: the dialog stays visible and no message
  // is shown.
  form.reject();
  EXPECT_TRUE(form.isVisible());
  EXPECT_TRUE(form.Sending());
  EXPECT_TRUE(messages.isEmpty());

  // Cancelling ends the send; the dialog stays open with the outcome.
  fax.AbortFax();
  // The end of the send arrives through events, so events are pumped, at most 20 rounds, until the
  // form reports it is idle.
  for (int i = 0; i < 20 && form.Sending(); ++i) QCoreApplication::processEvents();
  ASSERT_FALSE(form.Sending());
  EXPECT_NE("Sent", form.SendResult);
  ASSERT_EQ(1, messages.size());
  // A failed send gives exactly one information message, and its text ends with the outcome held
  // in SendResult.
  EXPECT_EQ("Information: Fax was not sent. " + form.SendResult, messages[0]);
  // The port is closed again once the send has ended.
  EXPECT_FALSE(form.TvComPort1().Open());
  EXPECT_TRUE(form.isVisible());
}

TEST_F(SendDialogs, OutcomeTexts) {
  TSendFaxForm form(nullptr, &loop);
  // Code 0 counts as success and sets "Sent". Any other code sets the error text for that code.
  // Each outcome also shows its own message.
  form.TvSendFax1FaxFinish(nullptr, 0);
  EXPECT_EQ("Sent", form.SendResult);
  form.TvSendFax1FaxFinish(nullptr, ecFaxBusy);
  EXPECT_EQ(ErrorMessageText(ecFaxBusy), form.SendResult);
  EXPECT_EQ(QStringList({"Information: Fax sent successfully",
                         "Information: Fax was not sent. " + ErrorMessageText(ecFaxBusy)}),
            messages);
}

TEST_F(SendDialogs, PortThatCannotBeOpenedLeavesTheDialogIdle) {
  TSendFaxForm form(nullptr, &loop);
  // An opener that fails with ecBadId stands for a device that is not there; its reason text does
  // not reach the message.
  form.TvComPort1().SetDeviceOpener([](const std::string& path, const TLineSettings&,
                                       std::unique_ptr<TLineDevice>&, std::string& reason) {
    reason = path + ": no such device";
    return ecBadId;
  });
  form.show();
  Button(form, "SendFaxButton")->click();
  EXPECT_FALSE(form.Sending());
  EXPECT_FALSE(form.StatusShown());
  // The configured port is still -1, meaning none was chosen, and the message names Com1.
  EXPECT_EQ(QStringList{"Information: Unable to open the specified communications port ( Com1 )"}, messages);
  EXPECT_EQ("Cancelled", form.SendResult);
}

TEST_F(SendDialogs, TheCallerFillsTheDialogAndKeepsItsSettings) {
  TConfiguration& c = Configuration();
  c.ComPort = 4;
  c.UserName = "Ann";
  c.RetryWait = 45;
  c.Timeout = 90;
  c.MaximumBPS = 14400;
  c.FaxClass = 3;
  QString caption, phone;
  // The hook replaces running the dialog. It receives the filled form, checks and edits it, and
  // returns the result that RunSendFaxDialog sees.
  SetDialogHook([&](QDialog& dialog) {
    auto& form = dynamic_cast<TSendFaxForm&>(dialog);
    caption = form.windowTitle();
    // Values are shown as stored: port 4 is item 4, captioned Com5; rate 14400 is index 5; class 3
    // is item 3.
    EXPECT_EQ(4, form.ComPort().ItemIndex());
    EXPECT_EQ("Ann", form.UserName().text());
    EXPECT_EQ("90", form.TimeOut().text());
    EXPECT_EQ(5, form.TransferRate().currentIndex());
    EXPECT_EQ(3, form.FaxClass().ItemIndex());
    EXPECT_EQ("Com5 (/dev/test5)", form.ComPort().Item(4)->text());
    form.show();
    phone = form.PhoneNumber().text();
    // A number that does not convert keeps its value; the rest is taken.
    form.RetryWait().setText("soon");
    form.UserName().setText("Bob");
    form.TransferRate().setCurrentIndex(1);
    form.reject();
    return int(QDialog::Rejected);
  });
  // The second argument becomes the caption in brackets, trailing blank kept, and the third
  // becomes the phone number.
  const QString result = RunSendFaxDialog(nullptr, {"/tmp/FAX00001.APF", "To: Ann ", "555"});
  EXPECT_EQ("Cancelled", result);
  EXPECT_EQ("Send Fax: [To: Ann ]", caption);
  EXPECT_EQ("555", phone);
  // Even a cancelled send keeps the dialog's settings. "soon" leaves RetryWait at 45, rate index 1
  // sets 4800, and Bob replaces Ann; ZT.INI in TELVANE_HOME holds the same values.
  EXPECT_EQ(45, c.RetryWait);
  EXPECT_EQ("Bob", c.UserName);
  EXPECT_EQ(4800, c.MaximumBPS);
  TConfiguration saved;
  LoadConfiguration(saved, home.path / "ZT.INI");
  EXPECT_EQ("Bob", saved.UserName);
  EXPECT_EQ(4, saved.ComPort);
  // No busy cursor is left behind after the dialog ends.
  EXPECT_EQ(nullptr, QApplication::overrideCursor());
}

TEST_F(SendDialogs, PreferencesCancelledChangeNothing) {
  TConfiguration& c = Configuration();
  c.UserName = "Ann";
  c.DialAttempts = 7;
  // Writing the file before the dialog runs lets the comparison at the end show that cancelling
  // leaves it byte for byte.
  SaveConfiguration();
  const std::string before = test::ReadText(home.path / "ZT.INI");
  SetDialogHook([](QDialog& dialog) {
    auto& form = dynamic_cast<TPreferences&>(dialog);
    form.Name().setText("Bob");
    form.DialAttempts().setText("2");
    form.ComPort().SetItemIndex(3);
    return int(QDialog::Rejected);
  });
  EXPECT_FALSE(RunPreferencesDialog(nullptr, false));
  EXPECT_EQ("Ann", c.UserName);
  EXPECT_EQ(7, c.DialAttempts);
  // ComPort keeps its default of -1 although item 3 was picked in the form.
  EXPECT_EQ(-1, c.ComPort);
  EXPECT_EQ(before, test::ReadText(home.path / "ZT.INI"));
}

TEST_F(SendDialogs, PreferencesAcceptedAreKeptTimeOutIncluded) {
  TConfiguration& c = Configuration();
  c.AnswerOnRing = 3;
  c.Timeout = 75;
  c.ComPort = 1;
  SetDialogHook([](QDialog& dialog) {
    auto& form = dynamic_cast<TPreferences&>(dialog);
    // AnswerOnRing is shown one lower than stored: the stored 3 is item 2, and picking item 1
    // stores 2.
    EXPECT_EQ(2, form.AnswerOnRing().ItemIndex());
    EXPECT_EQ("75", form.TimeOut().text());
    form.Company().setText("Acme");
    form.TimeOut().setText("120");
    form.AnswerOnRing().SetItemIndex(1);
    form.WaveFileEdit().setText("/tmp/ring.wav");
    // OkButtonClick checks and accepts the form, and the hook passes that on as form.result().
    form.OkButtonClick();
    return form.result();
  });
  EXPECT_TRUE(RunPreferencesDialog(nullptr, false));
  EXPECT_EQ("Acme", c.UserCompany);
  EXPECT_EQ(120, c.Timeout);
  EXPECT_EQ(2, c.AnswerOnRing);
  // The port was not touched and keeps 1. Timeout and the WAV file also reach ZT.INI.
  EXPECT_EQ(1, c.ComPort);
  TConfiguration saved;
  LoadConfiguration(saved, home.path / "ZT.INI");
  EXPECT_EQ(120, saved.Timeout);
  EXPECT_EQ("/tmp/ring.wav", saved.ReceiveWav);
}

// The cover sheet editor's "Change Sender Info" keeps only the sender's
// details, the dialling settings, the port and the class of what was
// changed in the dialog.
TEST_F(SendDialogs, SenderInfoTakesBackOnlyItsSettings) {
  TConfiguration& c = Configuration();
  c.ComPort = 1;
  SetDialogHook([](QDialog& dialog) {
    auto& form = dynamic_cast<TPreferences&>(dialog);
    form.Name().setText("Sam");
    form.Company().setText("Acme");
    form.FaxNumber().setText("+1 555 0100");
    form.Voicenumber().setText("555 0101");
    form.DialPrefix().setText("9,");
    form.DialAttempts().setText("5");
    form.ComPort().SetItemIndex(2);
    form.FaxClass().SetItemIndex(1);
    form.BlindDial().setChecked(true);
    // Not the sender's: these stay as they were.
    form.TimeOut().setText("120");
    form.IgnoreBusy().setChecked(true);
    form.AnswerOnRing().SetItemIndex(2);
    form.WaveFileEdit().setText("/tmp/ring.wav");
    // Rate index 0, which is 2400, is dropped as well, so MaximumBPS keeps its default.
    form.TransferRate().setCurrentIndex(0);
    form.OkButtonClick();
    return form.result();
  });
  EXPECT_TRUE(RunSenderInfoDialog(nullptr));
  EXPECT_EQ("Sam", c.UserName);
  EXPECT_EQ("Acme", c.UserCompany);
  EXPECT_EQ("+1 555 0100", c.UserFax);
  EXPECT_EQ("555 0101", c.UserVoice);
  EXPECT_EQ("9,", c.DialPrefix);
  EXPECT_EQ(5, c.DialAttempts);
  EXPECT_EQ(2, c.ComPort);
  EXPECT_EQ(1, c.FaxClass);
  EXPECT_TRUE(c.BlindDial);
  // The fixture reset the configuration, so each field the dialog must not take back has to equal
  // a default one.
  const TConfiguration defaults;
  EXPECT_EQ(defaults.Timeout, c.Timeout);
  EXPECT_EQ(defaults.IgnoreBusy, c.IgnoreBusy);
  EXPECT_EQ(defaults.AnswerOnRing, c.AnswerOnRing);
  EXPECT_EQ(defaults.ReceiveWav, c.ReceiveWav);
  EXPECT_EQ(defaults.MaximumBPS, c.MaximumBPS);
  TConfiguration saved;
  LoadConfiguration(saved, home.path / "ZT.INI");
  EXPECT_EQ("Sam", saved.UserName);
  EXPECT_EQ(defaults.Timeout, saved.Timeout);
}

TEST_F(SendDialogs, PreferencesRefuseANumberThatIsNotOne) {
  TPreferences form(nullptr, &loop);
  FillPreferences(form);
  // A number with trailing letters is refused with a message quoting the text, and the form is not
  // accepted.
  form.RetryWait().setText("12x");
  form.OkButtonClick();
  EXPECT_NE(QDialog::Accepted, form.result());
  EXPECT_EQ(QStringList{"Information: '12x' is not a valid integer value"}, messages);
}

TEST_F(SendDialogs, PreferencesFirstRunMessageAndVirtualLine) {
  // Slot 0 holds the virtual line and is also the chosen port.
  Configuration().PortDevices[0] = kVirtualDevice;
  Configuration().ComPort = 0;
  TPreferences form(nullptr, &loop);
  FillPreferences(form);
  form.FirstRun = true;
  form.show();
  // The first-run message appears only after events are processed, and showing it clears FirstRun.
  QCoreApplication::processEvents();
  ASSERT_EQ(1, messages.size());
  EXPECT_TRUE(messages[0].startsWith("Information: Please enter information about yourself"));
  EXPECT_FALSE(form.FirstRun);
  EXPECT_TRUE(form.VirtualLineNote().isVisible());
  EXPECT_EQ("Com1 (virtual)", form.ComPort().Item(0)->text());
  form.ComPort().SetItemIndex(2);
  // The note about the virtual line follows the selection and hides once a slot other than the
  // virtual one is picked.
  EXPECT_FALSE(form.VirtualLineNote().isVisible());
  // Accepting a modem's port gives the virtual line's slot its device back.
  form.OkButtonClick();
  TakePreferences(form);
  EXPECT_EQ(2, Configuration().ComPort);
  // /dev/ttyACM0 is slot 0's default device, the same one a new configuration gives Com1.
  EXPECT_EQ("/dev/ttyACM0", Configuration().PortDevices[0]);
}

TEST_F(SendDialogs, PreferencesPlayTheChosenSound) {
  struct Sound : TWaveSound {
    // The fake player records each file instead of playing it.
    void Play(const QString& file) override { played << file; }
    QStringList played;
  } sound;
  SetWaveSound(&sound);
  const fs::path wav = home.path / "ring.wav";
  std::ofstream(wav) << "RIFF";
  TPreferences form(nullptr, &loop);
  form.WaveFileEdit().setText((home.path / "missing.wav").c_str());
  // A file that does not exist is not played; only the existing ring.wav is recorded.
  Button(form, "BitBtn2")->click();
  form.WaveFileEdit().setText(wav.c_str());
  Button(form, "BitBtn2")->click();
  EXPECT_EQ(QStringList{wav.c_str()}, sound.played);
  // BitBtn1 clears the chosen file.
  Button(form, "BitBtn1")->click();
  EXPECT_EQ("", form.WaveFileEdit().text());
  // The player is global, so the fake is unset before it goes out of scope.
  SetWaveSound(nullptr);
}

TEST_F(SendDialogs, FirstStartTakesTheVirtualLineOnlyWithoutAModem) {
  struct Case { std::vector<std::string> modems; bool virtualLine; };
  // In the first case no slot answers, and slot 0 becomes the virtual line. In the second a modem
  // answers at /dev/test5, and the devices stay as they were.
  const Case cases[] = {{{}, true}, {{"/dev/test5"}, false}};
  for (const Case& c : cases) {
    TConfiguration config;
    for (int slot = 0; slot < kPortSlots; ++slot)
      config.PortDevices[static_cast<size_t>(slot)] = "/dev/test" + std::to_string(slot + 1);
    // The probe stands in for asking each device whether a modem answers.
    SetModemProbe([&](const std::string& device) {
      return std::find(c.modems.begin(), c.modems.end(), device) != c.modems.end();
    });
    EXPECT_EQ(c.virtualLine, UseVirtualLineWithoutModem(config));
    EXPECT_EQ(c.virtualLine ? "virtual" : "/dev/test1", config.PortDevices[0]);
  }
  SetModemProbe({});
  // A device that is not there answers nothing, and takes no time.
  EXPECT_FALSE(ModemAnswersAt((home.path / "ttyNONE").string()));
}

TEST_F(SendDialogs, VirtualLineThatCannotStartSaysWhy) {
  SetVirtualLineProgram((home.path / "no-such-line").string());
  std::unique_ptr<TLineDevice> device;
  std::string reason;
  EXPECT_EQ(ecDefault, OpenPortDevice("virtual", TLineSettings{}, device, reason));
  EXPECT_EQ(nullptr, device);
  // A line program that is not there fails with ecDefault, returns no device and gives a reason
  // saying it could not be started.
  EXPECT_NE(std::string::npos, reason.find("could not be started")) << reason;
  // A program that ends at once gives no modem; its last words say why.
  const fs::path script = home.path / "line.sh";
  // A script that prints one line and exits with 2 fails the same way, and its printed line
  // becomes the reason.
  std::ofstream(script) << "#!/bin/sh\necho 'telvane-line: cannot open a pseudo-terminal'\nexit 2\n";
  fs::permissions(script, fs::perms::owner_all);
  SetVirtualLineProgram(script.string());
  // "Virtual" starts the line just as "virtual" does, so the device name is matched regardless of
  // case.
  EXPECT_EQ(ecDefault, OpenPortDevice("Virtual", TLineSettings{}, device, reason));
  EXPECT_NE(std::string::npos, reason.find("cannot open a pseudo-terminal")) << reason;
  // No line process is left running after either failure.
  EXPECT_EQ(0, RunningVirtualLines());
  SetVirtualLineProgram("");
}

}  // namespace
}  // namespace tv

namespace tv {
namespace {

// Every control carries an accessible name: its caption without the &.
TEST_F(SendDialogs, EveryControlHasItsCaptionAsAccessibleName) {
  TSendFaxForm send(nullptr, &loop);
  TPreferences preferences(nullptr, &loop);
  for (QDialog* dialog : std::initializer_list<QDialog*>{&send, &preferences}) {
    for (QWidget* w : dialog->findChildren<QWidget*>()) {
      // Only buttons, line edits, combo boxes and group boxes are required to carry a name.
      if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
          qobject_cast<QComboBox*>(w) || qobject_cast<QGroupBox*>(w)) {
        EXPECT_FALSE(w->accessibleName().isEmpty()) << dialog->objectName().toStdString() << ": "
                                                    << w->objectName().toStdString();
        // The & that marks a shortcut in a caption must not appear in the accessible name.
        EXPECT_FALSE(w->accessibleName().contains('&')) << w->objectName().toStdString();
      }
    }
  }
  EXPECT_EQ("Phone #:", send.PhoneNumber().accessibleName());
  EXPECT_EQ("Send Fax Now", send.findChild<QPushButton*>("SendFaxButton")->accessibleName());
  EXPECT_EQ("Fax class", preferences.FaxClass().accessibleName());
  EXPECT_EQ("Select WAV File to play when receiving a fax:", preferences.WaveFileEdit().accessibleName());
}

// With TELVANE_SCREENSHOTS=FOLDER: preferences.png as a first start shows it
// (run under Xvfb with QT_QPA_PLATFORM=xcb).
TEST_F(SendDialogs, PreferencesScreenshot) {
  const char* shots = std::getenv("TELVANE_SCREENSHOTS");
  // Without the variable the test is skipped, so normal runs write no file.
  if (!shots) GTEST_SKIP() << "TELVANE_SCREENSHOTS is not set";
  Configuration() = TConfiguration();
  // The virtual slot 0 and sample sender details fill the picture.
  Configuration().PortDevices[0] = kVirtualDevice;
  Configuration().ComPort = 0;
  Configuration().UserName = "Ann Example";
  Configuration().UserFax = "+49 30 1234567";
  TPreferences form(nullptr, &loop);
  FillPreferences(form);
  form.show();
  QCoreApplication::processEvents();
  // grab renders the dialog into a pixmap, which is saved as PNG in the folder the variable names.
  EXPECT_TRUE(form.grab().save(QString(shots) + "/preferences.png"));
}

}  // namespace
}  // namespace tv
