// What the tests of the send layer share: the application object (widgets
// run offscreen), a folder of the test's own, and small APF fax files.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/engine/apf_pages.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"
#include "tests/support/qt_application.h"

// Test messages show QStrings as text.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace tv::test {

inline QApplication* TestApp() {
  if (auto* app = qobject_cast<QApplication*>(QApplication::instance())) return app;
  return TestApplication("telvane_send_test");
}

// A folder of the test's own, removed afterwards.
struct TestFolder {
  TempFolder folder{"tv-send"};
  std::filesystem::path path = folder.Path();
};

// An APF file of line-record pages with the given flags, each page two coded
// lines and the end of the page.
inline std::string WriteTestApf(const std::filesystem::path& file, int pages,
                                uint16_t pageFlags = 0) {
  return WriteApf(file, std::vector<uint16_t>(static_cast<size_t>(pages), pageFlags));
}

inline std::string ReadText(const std::filesystem::path& file) { return ReadFileText(file); }

}  // namespace tv::test
