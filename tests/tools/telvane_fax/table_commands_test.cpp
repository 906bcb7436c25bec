// telvane-fax table rebuild as a user runs it: it packs a table and builds
// its tags (the fax store's tables their designed tags, any other table the
// tags it had), shows its steps, and refuses what it cannot do with a
// message and a non-zero status, leaving the files as they were.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/store/table_schemas.h"
#include "platform/core/error_codes.h"
#include "tests/platform/xbase/xbase_test_files.h"

namespace fs = std::filesystem;

namespace tv {
namespace {

using xbasetest::ReadFile;
using xbasetest::TempFolder;

struct ToolRun {
  int status = -1;
  std::string out, err;
};

ToolRun FaxTool(const std::vector<std::string>& args, const fs::path& dir) {
  const char* tool = std::getenv("TELVANE_FAX");
  std::vector<std::string> argv{tool ? tool : "telvane-fax"};
  argv.insert(argv.end(), args.begin(), args.end());
  const fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    ::execv(raw[0], raw.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ToolRun run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadFile(out);
  run.err = ReadFile(err);
  return run;
}

// An empty table of the fax store in `dir`, open exclusively in `t`.
void MakeStoreTable(const fs::path& dir, const TTableSchema& schema, XbaseTable& t) {
  ASSERT_EQ(CreateTableFile(dir / schema.fileName, kTableAlias, kXbaseTableTypeFoxPro, schema.fields), ecOK);
  t.Open(dir, schema.fileName, true);
}

TEST(TableRebuildCommand, UsageErrors) {
  TempFolder dir;
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"table"}, {"table", "rebuild"}, {"table", "rebuild", "A.DBF", "B.DBF"}, {"table", "mend", "A.DBF"}}) {
    const ToolRun run = FaxTool(args, dir.path());
    EXPECT_EQ(run.status, 2) << args.back();
    EXPECT_NE(run.err.find("telvane-fax table rebuild FILE.DBF"), std::string::npos) << run.err;
  }
}

// The outgoing table, named in lower case, with rows marked for deletion and
// an index file that lacks three of its tags.
TEST(TableRebuildCommand, RebuildsAStoreTableWithItsDesignedTags) {
  TempFolder dir;
  const TTableSchema& schema = OutgoingSchema();
  {
    XbaseTable t;
    MakeStoreTable(dir.path(), schema, t);
    for (int i = 0; i < 30; ++i) {
      t.Append();
      t.SetString("SUBJECT", "fax " + std::to_string(i));
      t.Post();
      if (i % 3 == 0) t.Delete();
    }
    t.CreateIndexTags({TagsOf(schema)[0], TagsOf(schema)[1]});
  }
  const fs::path file = dir.path() / "ztout.dbf";
  const ToolRun run = FaxTool({"table", "rebuild", file.string()}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "Removing FAX file records marked for deletion\nRebuilding FAX file indexes\n" +
                         (dir.path() / "ZTOUT.DBF").string() + ": 20 records, 5 tags built\n");
  const ToolRun check = FaxTool({"table", "check", file.string()}, dir.path());
  EXPECT_EQ(check.status, 0) << check.err;
  XbaseTable t;
  t.OpenReadOnly(dir.path(), "ZTOUT.DBF");
  EXPECT_EQ(t.RecordCount(), 20);
  ASSERT_EQ(t.TagCount(), 5);
  EXPECT_EQ(t.TagInfo(3).name, "RECIPIENT");
}

// A table that is no table of the fax store keeps the tags it had, with
// their conditions, directions and uniqueness.
TEST(TableRebuildCommand, AnotherTableKeepsItsOwnTags) {
  TempFolder dir;
  ASSERT_EQ(CreateTableFile(dir.path() / "CALLS.DBF", "X", kXbaseTableTypeFoxPro,
                            {{"WHO", 'C', 20, 0}, {"N", 'N', 6, 0}}),
            ecOK);
  const std::vector<XbaseTagInfo> tags = {{"WHO", "UPPER(WHO)", ".not. deleted()", false, false},
                                          {"N", "N", "", true, false},
                                          {"FIRST", "LEFT(WHO,1)", "", false, true}};
  {
    XbaseTable t;
    t.Open(dir.path(), "CALLS.DBF", true);
    for (int i = 0; i < 40; ++i) {
      t.Append();
      t.SetString("WHO", std::string(1, static_cast<char>('a' + i % 7)) + std::to_string(i));
      t.SetInteger("N", i * 13 % 40);
      t.Post();
      if (i % 4 == 0) t.Delete();
    }
    t.CreateIndexTags(tags);
  }
  const ToolRun run = FaxTool({"table", "rebuild", (dir.path() / "CALLS.DBF").string()}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Rebuilding CALLS file indexes"), std::string::npos) << run.out;
  XbaseTable t;
  t.OpenReadOnly(dir.path(), "CALLS.DBF");
  EXPECT_EQ(t.RecordCount(), 30);
  ASSERT_EQ(t.TagCount(), 3);
  for (int n = 1; n <= 3; ++n) {
    const XbaseTagInfo want = tags[static_cast<size_t>(n - 1)], got = t.TagInfo(n);
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.keyExpression, want.keyExpression);
    EXPECT_EQ(got.forExpression, want.forExpression);
    EXPECT_EQ(got.descending, want.descending);
    EXPECT_EQ(got.unique, want.unique);
  }
  EXPECT_TRUE(t.VerifyIndex().empty());
}

// A table another program holds, or none at all: a message naming the file,
// status 1, and nothing changed.
TEST(TableRebuildCommand, RefusesWhatItCannotOpen) {
  TempFolder dir;
  XbaseTable held;
  MakeStoreTable(dir.path(), PhoneBookSchema(), held);
  held.Append();
  held.SetString("NAME", "kept");
  held.Post();
  held.Delete();
  const std::string before = ReadFile(dir.path() / "ZTPB.DBF");
  struct Case {
    const char* what;
    std::string file;
    const char* says;
  };
  const Case cases[] = {
      {"held by another program", (dir.path() / "ZTPB.DBF").string(), "in use by another program"},
      {"no such file", (dir.path() / "NOSUCH.DBF").string(), "NOSUCH.DBF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ToolRun run = FaxTool({"table", "rebuild", c.file}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
  EXPECT_EQ(ReadFile(dir.path() / "ZTPB.DBF"), before);
  EXPECT_FALSE(fs::exists(dir.path() / "ZTPB.CDX"));
}

}  // namespace
}  // namespace tv
