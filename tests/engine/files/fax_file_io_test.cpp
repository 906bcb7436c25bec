/*
 * Checks the APF fax file reader and writer against files built byte by byte and against each
 * other. The reader opens a file by base name plus extension, seeks a page numbered from 1, and
 * reads it in blocks, either as line records or as raw data. The writer is driven as Create, then
 * StartPage, StoreByte and FinishPage for each page (or DropPage to cut the last one), then Close,
 * and it keeps the file's page count current after each finished page. Each test works in its own
 * temporary folder from the fixture.
 */
#include "engine/files/fax_file_io.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/support/engine/apf_pages.h"
#include "platform/core/error_codes.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

// dir is set from temp, so temp must be declared first: members are set up in declaration order.
struct FilesFixture : testing::Test {
  test::TempFolder temp{"tv-engine-files"};
  fs::path dir = temp.Path();

  // Page 1: line records (fine), page 2: raw data of 5000 bytes (normal).
  std::string WriteSample(const std::string& name) {
    std::vector<uint8_t> raw;
    for (int i = 0; i < 5000; ++i) raw.push_back(static_cast<uint8_t>(i));
    // The first page holds two line records, of six data bytes and then two, each after a two-byte
    // length, as the reads in the next test show.
    return test::WriteApfPages(dir / name,
                               {{pfLineRecords | pfHighRes,
                                 {6, 0, 0x00, 0x80, 0xB2, 0x59, 0x01, 0x00, 2, 0, 0x10, 0x20}},
                                {0, raw}});
  }
};

TEST_F(FilesFixture, OpensWithTheDefaultExtensionAndRefusesOtherFiles) {
  WriteSample("FAX.APF");
  FaxFileReader reader;
  EXPECT_EQ(ecOK, reader.Open((dir / "FAX").string(), "APF"));
  EXPECT_EQ(2, reader.PageCount());
  std::ofstream((dir / "TEXT.APF").string()) << std::string(80, 'x');
  EXPECT_EQ(ecBadFaxFormat, reader.Open((dir / "TEXT").string(), "APF"));
  EXPECT_EQ(ecFileNotFound, reader.Open((dir / "NONE.APF").string(), "APF"));
  fs::create_directory(dir / "FOLDER.APF");
  EXPECT_EQ(ecAccessDenied, reader.Open((dir / "FOLDER.APF").string(), "APF"));
}

TEST_F(FilesFixture, ReadsLineRecordsPaddedAndRawPagesInBlocks) {
  FaxFileReader reader;
  ASSERT_EQ(ecOK, reader.Open(WriteSample("FAX.APF"), "APF"));
  // Pages count from 1 to PageCount(), so both 0 and one past the last page are refused with the
  // same code.
  EXPECT_EQ(-100, reader.SeekPage(0));
  EXPECT_EQ(-100, reader.SeekPage(3));
  ASSERT_EQ(ecOK, reader.SeekPage(1));
  EXPECT_TRUE(reader.LineRecords());
  EXPECT_EQ(pfLineRecords | pfHighRes, reader.PageFlags());
  std::vector<uint8_t> block;
  long counted = 0;
  // In line-record mode a block is one record: the six data bytes come back, while counted also
  // includes the two length bytes, giving 8.
  ASSERT_EQ(ecOK, reader.ReadBlock(block, 4, counted));
  EXPECT_EQ((std::vector<uint8_t>{0x00, 0x80, 0xB2, 0x59, 0x01, 0x00}), block);
  EXPECT_EQ(8, counted);
  // The second record holds two data bytes; with 4 as the minimum they are zero-padded, and the
  // page is then at its end.
  ASSERT_EQ(ecOK, reader.ReadBlock(block, 4, counted));
  EXPECT_EQ((std::vector<uint8_t>{0x10, 0x20, 0x00, 0x00}), block);  // padded to 4
  EXPECT_EQ(4, counted);
  EXPECT_TRUE(reader.AtPageEnd());

  ASSERT_EQ(ecOK, reader.SeekPage(2));
  EXPECT_FALSE(reader.LineRecords());
  // Raw pages come in blocks of up to 4096 bytes, so 5000 bytes give 4096 and then 904; the
  // minimum of 100 does not shorten a block.
  ASSERT_EQ(ecOK, reader.ReadBlock(block, 100, counted));
  EXPECT_EQ(4096u, block.size());
  ASSERT_EQ(ecOK, reader.ReadBlock(block, 100, counted));
  EXPECT_EQ(904u, block.size());
  EXPECT_EQ(static_cast<uint8_t>(4999), block.back());
  EXPECT_TRUE(reader.AtPageEnd());
  ASSERT_EQ(ecOK, reader.RewindPage());
  ASSERT_EQ(ecOK, reader.ReadBlock(block, 0, counted));
  EXPECT_EQ(0, block[0]);
}

TEST_F(FilesFixture, WritesReceivedPagesAndCountsEachFinishedPage) {
  std::string path = (dir / "FAX0001.APF").string();
  FaxFileWriter writer;
  ASSERT_EQ(ecOK, writer.Create(path, "REMOTE"));
  for (int page = 0; page < 3; ++page) {
    // The first argument sets pfHighRes and the second pfWide, so the second page is fine and the
    // third wide, as checked after Close.
    ASSERT_EQ(ecOK, writer.StartPage(page == 1, page == 2));
    for (int i = 0; i < 5000 + page; ++i) ASSERT_EQ(ecOK, writer.StoreByte(static_cast<uint8_t>(i)));
    ASSERT_EQ(ecOK, writer.FinishPage("REMOTE ID"));
    FaxFileReader reader;
    ASSERT_EQ(ecOK, reader.Open(path, "APF"));
    EXPECT_EQ(page + 1, reader.PageCount());  // counted even before the call ends
  }
  ASSERT_EQ(ecOK, writer.Close());
  FaxFileReader reader;
  ASSERT_EQ(ecOK, reader.Open(path, "APF"));
  ASSERT_EQ(ecOK, reader.SeekPage(2));
  EXPECT_EQ(5001u, reader.PageLength());
  EXPECT_EQ(pfHighRes, reader.PageFlags());
  ASSERT_EQ(ecOK, reader.SeekPage(3));
  EXPECT_EQ(pfWide, reader.PageFlags());
  ApfFileHeader header;
  ASSERT_EQ(0, ReadApfFileHeader(path, header));
  // The remote id is padded with blanks to 20 characters: nine of text and eleven blanks.
  EXPECT_EQ("REMOTE ID" + std::string(11, ' '), header.StationId());
  EXPECT_NE(0u, header.fileTime);
  // A 64-byte file header, a 16-byte header per page, then the data: 64 + 48 + 15003 = 15115
  // bytes.
  EXPECT_EQ(64 + 3 * 16 + 5000 + 5001 + 5002, static_cast<int>(fs::file_size(path)));
}

// A received fax as it is stored, byte for byte: the remote id fills the
// station id as 20 characters (a longer one is cut) with the length byte 20,
// each page header holds the bytes received and the page's resolution and
// width, and every other byte but the file time is 0.
TEST_F(FilesFixture, ReceivedFileIsStoredByteForByte) {
  const std::string path = (dir / "FAX0002.APF").string();
  FaxFileWriter writer;
  ASSERT_EQ(ecOK, writer.Create(path, "FIRST"));
  ASSERT_EQ(ecOK, writer.StartPage(true, false));
  for (uint8_t b : {0x11, 0x22, 0x33}) ASSERT_EQ(ecOK, writer.StoreByte(b));
  ASSERT_EQ(ecOK, writer.FinishPage("+49 30 1234"));
  ASSERT_EQ(ecOK, writer.StartPage(false, true));
  ASSERT_EQ(ecOK, writer.StoreByte(0x44));
  ASSERT_EQ(ecOK, writer.FinishPage("A REMOTE ID OF 24 CHARS"));
  ASSERT_EQ(ecOK, writer.Close());

  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> got((std::istreambuf_iterator<char>(in)), {});
  std::vector<uint8_t> want(64, 0);
  // The stored id is the one given to the last FinishPage, cut from 23 characters to 20; the first
  // page's id does not remain.
  const std::string signature = "APF10\x1A", id = "A REMOTE ID OF 24 CH";
  std::copy(signature.begin(), signature.end(), want.begin());
  want[10] = 20;
  std::copy(id.begin(), id.end(), want.begin() + 11);
  want[32] = 2;   // pageCount
  want[34] = 64;  // firstPageOffset
  // Each page header is 16 bytes: the data length in its first four, then the flags byte, the rest
  // zero, with the data right after it.
  const std::vector<uint8_t> pages = {3, 0, 0, 0, pfHighRes, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                      0x11, 0x22, 0x33,
                                      1, 0, 0, 0, pfWide, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                      0x44};
  want.insert(want.end(), pages.begin(), pages.end());
  ASSERT_EQ(want.size(), got.size());
  // The file time is the only field that changes from one run to the next:
  // a packed date of this century.
  const uint32_t fileTime = got[6] | got[7] << 8 | got[8] << 16 | static_cast<uint32_t>(got[9]) << 24;
  // The top seven bits of a packed date hold the years since 1980, so any date from 2024 on gives
  // at least 44.
  EXPECT_GE(fileTime >> 25, 2024u - 1980u);
  std::copy(got.begin() + 6, got.begin() + 10, want.begin() + 6);
  EXPECT_EQ(want, got);
}

TEST_F(FilesFixture, ADroppedPageIsCutSoThatTheResentPageTakesItsPlace) {
  std::string path = (dir / "FAX0001.APF").string();
  FaxFileWriter writer;
  ASSERT_EQ(ecOK, writer.Create(path, "R"));
  ASSERT_EQ(ecOK, writer.StartPage(false, false));
  ASSERT_EQ(ecOK, writer.StoreByte(1));
  ASSERT_EQ(ecOK, writer.FinishPage("R"));
  ASSERT_EQ(ecOK, writer.StartPage(false, false));
  ASSERT_EQ(ecOK, writer.StoreByte(2));
  ASSERT_EQ(ecOK, writer.FinishPage("R"));
  ASSERT_EQ(ecOK, writer.DropPage());  // the page status asked for it again
  // DropPage takes the last finished page off the count, from 2 to 1, so the next page becomes
  // page 2.
  EXPECT_EQ(1, writer.PageCount());
  ASSERT_EQ(ecOK, writer.StartPage(false, false));
  ASSERT_EQ(ecOK, writer.StoreByte(3));
  ASSERT_EQ(ecOK, writer.StoreByte(4));
  ASSERT_EQ(ecOK, writer.FinishPage("R"));
  ASSERT_EQ(ecOK, writer.Close());
  FaxFileReader reader;
  ASSERT_EQ(ecOK, reader.Open(path, "APF"));
  EXPECT_EQ(2, reader.PageCount());
  ASSERT_EQ(ecOK, reader.SeekPage(2));
  std::vector<uint8_t> block;
  long counted;
  ASSERT_EQ(ecOK, reader.ReadBlock(block, 0, counted));
  EXPECT_EQ((std::vector<uint8_t>{3, 4}), block);
  // The dropped page's header and byte are cut from the file: 64 + 32 + 1 + 2 = 99 bytes.
  EXPECT_EQ(64 + 2 * 16 + 3, static_cast<int>(fs::file_size(path)));
}

TEST_F(FilesFixture, CreateFailsWithTheFileLayersCode) {
  FaxFileWriter writer;
  EXPECT_EQ(ecFileNotFound, writer.Create((dir / "missing" / "FAX0001.APF").string(), "R"));
}

TEST_F(FilesFixture, AnExistingFileIsNeverWrittenOver) {
  const fs::path path = dir / "FAX0001.APF";
  std::ofstream(path, std::ios::binary) << "an earlier fax";
  FaxFileWriter writer;
  // Create refuses an existing name with ecAccessDenied, leaves the writer closed and keeps the
  // earlier file's contents.
  EXPECT_EQ(ecAccessDenied, writer.Create(path.string(), "R"));
  EXPECT_FALSE(writer.IsOpen());
  EXPECT_EQ("an earlier fax", test::ReadFileText(path));
}

}  // namespace
}  // namespace tv
