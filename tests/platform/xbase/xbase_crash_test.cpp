// A process killed at any moment of an append, post, delete, pack or tag
// build leaves tables that open, with at most the change in progress missing,
// and an index file that is either missing or holds every tag.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "platform/core/error_codes.h"
#include "platform/core/exceptions.h"
#include "platform/xbase/xbase_table.h"

namespace fs = std::filesystem;

namespace tv {
namespace {

// The fax store's tags, made as the store makes them: all at once.
void MakeTags(XbaseTable& t) {
  t.CreateIndexTags({{"DATESENT", "DTOS(DATESENT)+TIMESENT", ".not. deleted()", true, false},
                     {"SUBJECT", "UPPER(SUBJECT)", ".not. deleted()", false, false},
                     {"RECIPIENT", "UPPER(RECIPIENT)", ".not. deleted()", false, false},
                     {"CODES", "UPPER(CODES)", ".not. deleted()", false, false},
                     {"ARCHIVED", "ARCHIVED", ".not. deleted()", false, false}});
}

// Runs in the child until killed; reports each finished change on `out`.
[[noreturn]] void Work(const fs::path& dir, int round, int out) {
  try {
    XbaseTable t;
    t.Open(dir, "ZTOUT.DBF", true);
    if (!fs::exists(dir / "ZTOUT.CDX")) MakeTags(t);
    std::mt19937 rng(static_cast<unsigned>(round));
    for (int i = 0;; ++i) {
      char line[64];
      std::string name = "r" + std::to_string(round) + "-" + std::to_string(i);
      t.Append();
      t.SetString("SUBJECT", name);
      t.SetString("RECIPIENT", std::to_string(rng()));
      t.SetDate("DATESENT", "2024" + std::string(rng() % 2 ? "01" : "11") + "1" + std::to_string(rng() % 10));
      t.SetString("TIMESENT", "10:0" + std::to_string(i % 10));
      t.Post();
      std::snprintf(line, sizeof line, "A %s\n", name.c_str());
      if (::write(out, line, std::strlen(line)) < 0) ::_exit(3);
      if (i % 3 == 1) {
        t.Edit();
        t.SetString("CODES", "c" + std::to_string(rng() % 100));
        t.Post();
      }
      if (i % 4 == 2) {
        t.Delete();  // the row just appended
        std::snprintf(line, sizeof line, "D %s\n", name.c_str());
        if (::write(out, line, std::strlen(line)) < 0) ::_exit(3);
      }
      if (i % 25 == 24) t.PackTable();
      if (i % 40 == 39) {
        // The fax store's rebuild: index away, pack, tags again.
        t.DeleteIndexFile();
        t.PackTable();
        MakeTags(t);
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "child: %s\n", e.what());
    ::_exit(2);
  }
}

TEST(XbaseCrash, KilledAtRandomMomentsNothingIsLost) {
  char buf[] = "/tmp/xbase_crash_XXXXXX";
  fs::path dir = ::mkdtemp(buf);
  std::vector<XbaseField> fields = {{"SUBJECT", 'C', 50, 0}, {"DATESENT", 'D', 8, 0}, {"TIMESENT", 'C', 5, 0},
                                    {"RECIPIENT", 'C', 35, 0}, {"CODES", 'C', 25, 0}, {"ARCHIVED", 'L', 1, 0}};
  ASSERT_EQ(CreateTableFile(dir / "ZTOUT.DBF", "XXXXXXXXXX", kXbaseTableTypeFoxPro, fields), ecOK);
  std::set<std::string> live;     // confirmed rows that must be there
  std::set<std::string> deleted;  // confirmed deletions
  std::mt19937 rng(12345);
  const int kRounds = 14;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    pid_t kid = ::fork();
    if (kid == 0) {
      ::close(pipeFds[0]);
      Work(dir, round, pipeFds[1]);
    }
    ::close(pipeFds[1]);
    std::this_thread::sleep_for(std::chrono::microseconds(20000 + rng() % 250000));
    ::kill(kid, SIGKILL);
    int status = 0;
    ::waitpid(kid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself";
    std::string reports;
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(pipeFds[0], chunk, sizeof chunk)) > 0) reports.append(chunk, n);
    ::close(pipeFds[0]);
    size_t pos = 0;
    while (pos < reports.size()) {
      size_t end = reports.find('\n', pos);
      if (end == std::string::npos) break;
      std::string line = reports.substr(pos, end - pos);
      pos = end + 1;
      if (line[0] == 'A') live.insert(line.substr(2));
      else {
        live.erase(line.substr(2));
        deleted.insert(line.substr(2));
      }
    }

    XbaseTable t;
    ASSERT_NO_THROW(t.Open(dir, "ZTOUT.DBF", true));
    EXPECT_NE(t.IndexStatus(), XbaseIndexStatus::isSetAside) << t.IndexStatusText();
    // The store builds tags only when the index file is missing, so an
    // index file that is there must hold all of them.
    if (fs::exists(dir / "ZTOUT.CDX")) EXPECT_EQ(t.TagCount(), 5);
    else MakeTags(t);
    std::vector<std::string> faults = t.VerifyIndex();
    EXPECT_TRUE(faults.empty()) << faults.front();
    std::map<std::string, int> seen;
    t.SetOrderByNumber(0);
    for (t.First(); !t.Eof(); t.Next()) ++seen[t.AsString("SUBJECT")];
    int extra = 0;
    for (const auto& [name, count] : seen) {
      EXPECT_EQ(count, 1) << name << " is there twice";
      if (!live.count(name)) ++extra;
    }
    // A row may be missing only when its delete was done but not yet
    // reported: at most the one change in progress differs.
    int missing = 0;
    for (auto it = live.begin(); it != live.end();) {
      if (seen.count(*it)) {
        ++it;
        continue;
      }
      ++missing;
      it = live.erase(it);
    }
    EXPECT_LE(extra + missing, 1);
    // Every tag lists exactly the visible rows.
    for (int o = 1; o <= t.TagCount(); ++o) {
      t.SetOrderByNumber(o);
      EXPECT_EQ(t.VisibleCount(), static_cast<int>(seen.size()));
    }
    // What the next round starts from is what we saw.
    for (const auto& [name, count] : seen) live.insert(name);
  }
  EXPECT_GT(live.size(), 30u);
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace tv
