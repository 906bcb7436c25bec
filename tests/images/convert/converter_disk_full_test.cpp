// Converting onto a full disk: text, a bitmap (graphics) and a document
// each fail with the disk's message and leave no output behind, since a
// half-written fax file must never be sent as a whole one; once there is
// room the same conversion succeeds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "images/apf/apf_file.h"
#include "images/bitmap/mono_bitmap.h"
#include "images/convert/tv_fax_converter.h"
#include "platform/core/error_codes.h"
#include "platform/core/exceptions.h"
#include "tests/images/document/document_fixture.h"
#include "tests/support/small_disk.h"
#include "tests/support/temp_folder.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

// Black and white noise codes to long lines: a page is far more than the
// small disk holds.
MonoBitmap Noise(int width, int height) {
  MonoBitmap b(width, height);
  std::mt19937 random(17);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (random() & 1) b.SetPixel(x, y, true);
  return b;
}

struct Case {
  const char* name;
  std::function<void(TTvFaxConverter&, const fs::path& inputs)> convert;
};

TEST(ConverterDiskFull, NoOutputIsLeftAndTheSameConversionWorksOnceThereIsRoom) {
  test::TempFolder temp("tv-convert-full");
  const fs::path inputs = temp / "inputs";
  const fs::path small = temp / "small";
  fs::create_directories(inputs);
  {
    std::ofstream text(inputs / "letter.txt", std::ios::binary);
    for (int i = 1; i <= 600; ++i)
      text << "Line " << i << " of a long letter, with enough words to fill the fax line.\r\n";
  }
  testing::WriteText((inputs / "report.ps").string(), testing::PostScriptPages(8));
  const Case cases[] = {
      {"text",
       [](TTvFaxConverter& c, const fs::path& in) {
         c.SetInputDocumentType(idText);
         c.SetDocumentFile((in / "letter.txt").string());
       }},
      {"bitmap", [](TTvFaxConverter&, const fs::path&) {}},
      {"document",
       [](TTvFaxConverter& c, const fs::path& in) {
         c.SetInputDocumentType(idDocument);
         c.SetDocumentFile((in / "report.ps").string());
       }},
  };
  const MonoBitmap noise = Noise(1728, 600);
  const test::SmallDiskRun run = test::RunOnSmallDisk(small, 48, [&] {
    for (const Case& k : cases) {
      SCOPED_TRACE(k.name);
      const fs::path out = small / (std::string(k.name) + ".APF");
      auto convert = [&] {
        TTvFaxConverter c;
        c.SetResolution(frHigh);
        k.convert(c, inputs);
        c.SetOutFileName(out.string());
        if (std::string(k.name) == "bitmap") c.ConvertBitmapToFile(noise);
        else c.ConvertToFile();
      };
      try {
        convert();
        ADD_FAILURE() << "the conversion did not find the disk full";
      } catch (const ETvException& e) {
        EXPECT_EQ(ecDiskFull, std::abs(e.ErrorCode())) << e.what();
      }
      EXPECT_FALSE(fs::exists(out)) << "a half-written output stayed";
      if (!test::ResizeSmallDisk(small, 8192)) return 2;
      try {
        convert();
      } catch (const ETvException& e) {
        ADD_FAILURE() << "with room: " << e.what();
      }
      ApfFileHeader header;
      EXPECT_EQ(0, ReadApfFileHeader(out.string(), header));
      EXPECT_GT(header.pageCount, 0);
      std::error_code ec;
      fs::remove(out, ec);
      if (!test::ResizeSmallDisk(small, 48)) return 3;
    }
    return HasFailure() ? 1 : 0;
  });
  EXPECT_EQ(0, run.status) << (run.mounted ? "a small file system" : "a limit on file sizes")
                           << ": the child's report is above";
}

}  // namespace
}  // namespace tv
