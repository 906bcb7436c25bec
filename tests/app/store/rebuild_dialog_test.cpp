// "Rebuild Indexes" over the real table engine: rows marked for deletion are
// gone afterwards, every table has its tags again, the orders in use stay.
#include "app/store/rebuild_dialog.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <fstream>

#include "app/store/store_folders.h"
#include "app/store/fax_tables.h"
#include "app/store/xbase_store_table.h"
#include "platform/core/error_codes.h"
#include "send/config/app_folder.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

TEST(RebuildInd, PacksAndRebuildsAllThreeTables) {
  // QApplication keeps references to argc and argv, so they are static to outlive it.
  static int argc = 1;
  static char arg0[] = "rebuild_dialog_test";
  static char* argv[] = {arg0, nullptr};
  QApplication app(argc, argv);
  const tv::test::TempFolder temp("telvane-rebuild");
  const fs::path home = temp.Path();
  setenv("TELVANE_HOME", home.c_str(), 1);
  // Without a working table engine there is nothing to rebuild, so the test is skipped.
  if (tv::CreateTableFile(home / "PROBE.DBF", "X", tv::kXbaseTableTypeFoxPro,
                          {{"A", 'C', 1, 0}}) == tv::ecNotSupported) {
    GTEST_SKIP() << "the table engine is not built yet";
  }
  // The store tables are opened from the designed schemas, so the dialog gets tables that are
  // already open.
  tv::TXbaseStoreTable outgoing(tv::OutgoingSchema()), received(tv::ReceivedSchema());
  ASSERT_TRUE(outgoing.Open());
  ASSERT_TRUE(received.Open());
  tv::XbaseTable& out = outgoing.Table();
  tv::XbaseTable& rec = received.Table();
  for (const char* subject : {"keep", "drop", "also keep"}) {
    out.Append();
    out.SetString("SUBJECT", subject);
    out.SetBoolean("ARCHIVED", false);
    out.Post();
  }
  rec.Append();
  rec.SetString("FROM", "ACME");
  rec.Post();
  // In SUBJECT order the loop stops at "drop", and that row is marked for deletion.
  out.SetOrderByName("SUBJECT");
  out.First();
  while (out.AsString("SUBJECT") != "drop") out.Next();
  out.Delete();
  rec.SetOrderByName("FROM");
  // The phone book exists before the rebuild, so the dialog takes it too.
  {
    tv::XbaseTable book;
    // Opening exclusively succeeds and the scope closes the book, so the dialog finds it free.
    ASSERT_TRUE(tv::OpenPhoneBookTable(book, true));
  }

  tv::TRebuildInd dialog(outgoing, received);
  dialog.RunRebuild();
  EXPECT_TRUE(dialog.Faults().isEmpty()) << dialog.Faults().join("\n").toStdString();
  // The status text keeps the last step's message, and the phone book is rebuilt last.
  EXPECT_EQ(dialog.StatusText(), "Rebuilding PHONE file indexes");

  // Packing removed the deleted row. The index again holds all five tags, and the SUBJECT order
  // chosen before stays current.
  EXPECT_EQ(out.RecordCount(), 2);
  EXPECT_EQ(out.TagCount(), 5);
  EXPECT_EQ(out.CurrentOrder(), out.OrderNumberOf("SUBJECT"));
  EXPECT_TRUE(out.VerifyIndex().empty());
  EXPECT_EQ(rec.TagCount(), 3);
  EXPECT_EQ(rec.CurrentOrder(), rec.OrderNumberOf("FROM"));
  tv::XbaseTable book;
  // An exclusive open succeeds only because the dialog closed the book again after its rebuild.
  ASSERT_TRUE(tv::OpenPhoneBookTable(book, true));  // closed again by the dialog
  EXPECT_EQ(book.TagCount(), 1);
  book.Close();
  out.Close();
  rec.Close();
  unsetenv("TELVANE_HOME");
}

}  // namespace
