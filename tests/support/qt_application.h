// The one QApplication of a widget test program: made at the first call and
// kept for the program's life, since windows made by one test may still be
// closing when the next begins.
#pragma once

#include <QApplication>

#include <string>

namespace tv::test {

inline QApplication* TestApplication(const char* name) {
  static std::string arg0 = name;
  static int argc = 1;
  static char* argv[] = {arg0.data(), nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return app;
}

}  // namespace tv::test
