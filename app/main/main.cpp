// Program entry of Telvane: makes the data folder, refuses a second running
// copy (the running one is asked to show itself), creates the main window and
// runs the event loop until the window closes. SIGTERM and SIGINT close the
// window the same way the Exit button does.

#include <QApplication>
#include <QDialog>
#include <QIcon>
#include <QMessageBox>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/shell/color_scheme.h"
#include "app/shell/main_screen.h"
#include "app/shell/resources.h"
#include "app/shell/signal_close.h"
#include "app/shell/single_instance.h"
#include "app/store/store_folders.h"
#include "send/config/app_folder.h"
#include "send/virtual/virtual_fax_line.h"
#include "telvane_version.h"

namespace {

constexpr const char* kUsage =
    "Usage: telvane [--help | --version]\n"
    "Telvane, the fax program: sends and receives faxes through a fax modem.\n"
    "It keeps its faxes and settings in $TELVANE_HOME, else $XDG_DATA_HOME/telvane\n"
    "(~/.local/share/telvane). A second start shows the running window.\n"
    "Exit status: 0 closed, 1 the data folder could not be made.\n"
    "See telvane(1) and Help, Contents.\n";

// The usage, and the folders and programs this copy of Telvane uses.
void PrintUsage() {
  std::fputs(kUsage, stdout);
  const auto line = [](const char* what, const std::filesystem::path& where) {
    std::printf("%-17s %s\n", what, where.empty() ? "(none)" : where.c_str());
  };
  std::printf("\n");
  line("Data folder:", tv::AppFolder());
  line("Help pages:", tv::HelpFolder());
  line("Cover templates:", tv::CoversFolder());
  line("Virtual line:", tv::VirtualLineProgram());
}

}  // namespace

int main(int argc, char** argv) {
  // Answered before the window system is touched, so that they work anywhere.
  if (tv::PrintVersionOption(argc, argv, "telvane")) return 0;
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    PrintUsage();
    return 0;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName("Telvane");
  QApplication::setDesktopFileName("telvane");
  tv::InitShellResources();
  QApplication::setWindowIcon(QIcon::fromTheme("telvane", QIcon(":/icons/telvane.png")));
  tv::FollowDesktopColorScheme();

  if (!tv::EnsureAppFolder()) {
    QMessageBox::information(nullptr, "Information",
                             QString("Unable to create the data folder %1 - closing program")
                                 .arg(QString::fromStdString(tv::AppFolder().string())));
    return 1;
  }

  tv::TSingleInstance instance(tv::AppFolder());
  if (instance.AskRunningCopyToShow()) return 0;

  QApplication::processEvents();
  QApplication::processEvents();

  // Signals are turned into an orderly close from here on; one that comes
  // while the window is still being made (a message box of the start-up may
  // be open) ends the start-up instead.
  std::unique_ptr<tv::TMainScreen> screen;
  bool endAtOnce = false;
  tv::TSignalCloser closer([&] {
    if (screen) {
      screen->close();
    } else {
      endAtOnce = true;
      QApplication::exit(0);
    }
  });

  screen = std::make_unique<tv::TMainScreen>();
  if (endAtOnce) return 0;
  QObject::connect(screen.get(), &tv::TMainScreen::Closed, &app, &QApplication::quit,
                   Qt::QueuedConnection);
  QObject::connect(&instance, &tv::TSingleInstance::ShowRequested, screen.get(), [&screen] {
    if (screen->isMinimized()) screen->showNormal();
    screen->show();
    screen->raise();
    screen->activateWindow();
  });
  // The window may close during its first activation (a signal while the
  // preferences of a first start are open): the program ends there.
  // Dialogs still open (the preferences of a first start) are closed too,
  // so that their own event loops end.
  bool closed = false;
  QObject::connect(screen.get(), &tv::TMainScreen::Closed, [&closed] {
    closed = true;
    for (QWidget* window : QApplication::topLevelWidgets())
      if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isModal() && dialog->isVisible())
        QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
  });
  screen->FormActivate();
  if (closed) {
    screen.reset();
    return 0;
  }
  const int result = app.exec();
  screen.reset();
  return result;
}
