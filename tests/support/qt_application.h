// The one QApplication of a widget test program: made at the first call and
// kept for the program's life, since windows made by one test may still be
// closing when the next begins. And waiting in its event loop without
// spinning, for tests that run real calls for minutes.
#pragma once

#include <QApplication>
#include <QTimer>

#include <string>

namespace tv::test {

inline QApplication* TestApplication(const char* name) {
  static std::string arg0 = name;
  static int argc = 1;
  static char* argv[] = {arg0.data(), nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return app;
}

// Runs the event loop until an event has been handled or `ms` have passed.
// processEvents with a time limit never waits for events: a loop around it
// would keep a processor busy for as long as a call lasts.
inline void WaitForEvents(int ms) {
  QTimer wake;
  wake.setSingleShot(true);
  wake.start(ms);
  QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

}  // namespace tv::test
