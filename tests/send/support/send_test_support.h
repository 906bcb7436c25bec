// What the tests of the send layer share: the application object (widgets
// run offscreen), a folder of the test's own, and small APF fax files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "images/apf/apf_file.h"

// Test messages show QStrings as text.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace tv::test {

inline QApplication* TestApp() {
  static int argc = 1;
  static char arg0[] = "telvane_send_test";
  static char* argv[] = {arg0, nullptr};
  static QApplication* app = QApplication::instance()
                                 ? qobject_cast<QApplication*>(QApplication::instance())
                                 : new QApplication(argc, argv);
  return app;
}

// A folder under the temp folder named after the test, removed afterwards.
struct TestFolder {
  std::filesystem::path path;
  TestFolder() {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    path = std::filesystem::temp_directory_path() /
           ("tv-send-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" +
            info->name());
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~TestFolder() { std::filesystem::remove_all(path); }
};

// An APF file of line-record pages, each with two coded lines and the end
// of the page.
inline std::string WriteTestApf(const std::filesystem::path& file, int pages,
                                uint16_t pageFlags = 0) {
  const std::vector<uint8_t> records = {6,    0,    0x00, 0x80, 0xB2, 0x59, 0x01, 0x00,
                                        4,    0,    0x00, 0x80, 0x10, 0x01, 12,   0,
                                        0x00, 0x80, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80,
                                        0x00, 0x08, 0x80, 0x00};
  std::vector<uint8_t> bytes(kApfFileHeaderSize);
  ApfFileHeader header = NewApfFileHeader();
  header.pageCount = static_cast<uint16_t>(pages);
  PackApfFileHeader(header, bytes.data());
  for (int p = 0; p < pages; ++p) {
    uint8_t packed[kApfPageHeaderSize];
    PackApfPageHeader({static_cast<uint32_t>(records.size()),
                       static_cast<uint16_t>(pageFlags | pfLineRecords)},
                      packed);
    bytes.insert(bytes.end(), packed, packed + kApfPageHeaderSize);
    bytes.insert(bytes.end(), records.begin(), records.end());
  }
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  return file.string();
}

inline std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace tv::test
