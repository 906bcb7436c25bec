// Table engine figures on the outgoing table (ZTOUT.DBF, its eleven fields
// and five tags):
//   - `telvane-fax table rebuild` of 100,000 rows (101,000 rows in 32 MB, of
//     which 1,000 are marked for deletion) as a whole process, wall and
//     processor time, over several runs; the result is checked as
//     `telvane-fax table check` does and compared with a fresh build;
//   - the same work in this process, part by part: packing, the five tags
//     built one by one and all at once;
//   - appending rows with the five tags kept up to date;
//   - opening a table and reading the first screen; the grid's row count.
// The machine may be shared: every figure is given as wall and processor
// time, and the rebuild is run several times (median and best).
//   xbase_bench [--runs N] [--only rebuild|parts|append|open]
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/error_codes.h"
#include "platform/xbase/xbase_table.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const std::vector<tv::XbaseField> kFields = {
    {"SUBJECT", 'C', 50, 0},   {"DATESENT", 'D', 8, 0},  {"TIMESENT", 'C', 5, 0},
    {"RECIPIENT", 'C', 35, 0}, {"PHONE", 'C', 25, 0},    {"LASTRESULT", 'C', 100, 0},
    {"FAXDOC", 'C', 12, 0},    {"FAXCOVER", 'C', 12, 0}, {"NOTES", 'C', 50, 0},
    {"CODES", 'C', 25, 0},     {"ARCHIVED", 'L', 1, 0}};

const std::vector<tv::XbaseTagInfo> kTags = {
    {"DATESENT", "DTOS(DATESENT)+TIMESENT", ".not. deleted()", true, false},
    {"SUBJECT", "UPPER(SUBJECT)", ".not. deleted()", false, false},
    {"RECIPIENT", "UPPER(RECIPIENT)", ".not. deleted()", false, false},
    {"CODES", "UPPER(CODES)", ".not. deleted()", false, false},
    {"ARCHIVED", "ARCHIVED", ".not. deleted()", false, false}};

constexpr int kRows = 100000;   // rows left after the pack
constexpr int kDeleted = 1000;  // rows marked for deletion before it

double Ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// Processor time of this process (user and system).
double CpuMs() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

std::mt19937 rng(42);

void AddRow(tv::XbaseTable& t, int i) {
  static const char* words[] = {"Invoice", "offer", "Contract", "minutes", "Quote", "order", "Letter", "memo"};
  t.Append();
  t.SetString("SUBJECT", std::string(words[rng() % 8]) + " " + std::to_string(rng() % 100000));
  if (rng() % 10) {
    char d[16];
    std::snprintf(d, sizeof d, "%04d%02d%02d", 2000 + static_cast<int>(rng() % 26), 1 + static_cast<int>(rng() % 12),
                  1 + static_cast<int>(rng() % 28));
    t.SetDate("DATESENT", d);
    char tm[8];
    std::snprintf(tm, sizeof tm, "%02d:%02d", static_cast<int>(rng() % 24), static_cast<int>(rng() % 60));
    t.SetString("TIMESENT", tm);
  }
  t.SetString("RECIPIENT", "Recipient " + std::to_string(rng() % 5000));
  t.SetString("PHONE", "555-" + std::to_string(1000 + i % 9000));
  t.SetString("LASTRESULT", "Fax sent successfully");
  t.SetString("FAXDOC", "FAX" + std::to_string(10000 + i % 90000) + ".APF");
  t.SetString("CODES", "C" + std::to_string(rng() % 300));
  t.SetBoolean("ARCHIVED", rng() % 4 == 0);
  t.Post();
}

void MakeTable(const fs::path& dir, int rows) {
  fs::create_directories(dir);
  if (tv::CreateTableFile(dir / "ZTOUT.DBF", "XXXXXXXXXX", tv::kXbaseTableTypeFoxPro, kFields) != tv::ecOK) {
    std::fprintf(stderr, "cannot create the table in %s\n", dir.c_str());
    std::exit(1);
  }
  tv::XbaseTable t;
  t.Open(dir, "ZTOUT.DBF", true);
  for (int i = 0; i < rows; ++i) AddRow(t, i);
}

// The table the rebuild starts from: 101,000 rows with their five tags,
// every 101st row marked for deletion.
void MakeRebuildTable(const fs::path& dir) {
  MakeTable(dir, kRows + kDeleted);
  tv::XbaseTable t;
  t.Open(dir, "ZTOUT.DBF", true);
  t.CreateIndexTags(kTags);
  t.SetOrderByNumber(0);
  for (int r = 101; r <= kRows + kDeleted; r += 101) {
    t.GoToRecord(r);
    t.Delete();
  }
}

void CopyTable(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::create_directories(to);
  for (const char* f : {"ZTOUT.DBF", "ZTOUT.CDX"})
    if (fs::exists(from / f)) fs::copy_file(from / f, to / f);
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct ProcessRun {
  double wallMs = 0, cpuMs = 0;
  int status = -1;
};

// Runs a program with its output thrown away; wall time from before the
// fork to the end of the wait, processor time (user + system) of the child.
ProcessRun RunProcess(const std::vector<std::string>& args) {
  ProcessRun run;
  auto a = Clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    std::vector<char*> argv;
    for (const auto& s : args) argv.push_back(const_cast<char*>(s.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  run.wallMs = Ms(a, Clock::now());
  run.cpuMs = usage.ru_utime.tv_sec * 1000.0 + usage.ru_utime.tv_usec / 1000.0 + usage.ru_stime.tv_sec * 1000.0 +
              usage.ru_stime.tv_usec / 1000.0;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string FaxTool() {
  if (const char* env = std::getenv("TELVANE_FAX")) return env;
#ifdef TELVANE_FAX_TOOL
  return TELVANE_FAX_TOOL;
#else
  return "telvane-fax";
#endif
}

// Checks the rebuilt table as `telvane-fax table check` does, and compares
// its index with one built afresh over a copy of the packed rows.
void CheckResult(const fs::path& dir, const fs::path& scratch) {
  tv::XbaseTable t;
  t.OpenReadOnly(dir, "ZTOUT.DBF");
  std::vector<std::string> faults = t.VerifyIndex();
  std::printf("  result: %d rows, %d tags, tag check: %s\n", t.RecordCount(), t.TagCount(),
              faults.empty() ? "every tag agrees with the rows" : faults.front().c_str());
  t.Close();
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  fs::copy_file(dir / "ZTOUT.DBF", scratch / "ZTOUT.DBF");
  {
    tv::XbaseTable fresh;
    fresh.Open(scratch, "ZTOUT.DBF", true);
    fresh.DeleteIndexFile();
    fresh.CreateIndexTags(kTags);
  }
  const std::string rebuilt = ReadFile(dir / "ZTOUT.CDX"), built = ReadFile(scratch / "ZTOUT.CDX");
  std::printf("  index: %zu bytes; a fresh build of the packed rows: %zu bytes, %s\n", rebuilt.size(),
              built.size(), rebuilt == built ? "the same bytes" : "DIFFERENT");
}

void BenchRebuild(const fs::path& root, int runs) {
  const fs::path pristine = root / "rebuild-start", work = root / "rebuild";
  MakeRebuildTable(pristine);
  std::printf("telvane-fax table rebuild, %d rows (%d marked for deletion), %.1f MB:\n", kRows + kDeleted, kDeleted,
              fs::file_size(pristine / "ZTOUT.DBF") / 1e6);
  const std::string tool = FaxTool();
  std::vector<double> walls, cpus;
  for (int k = 0; k < runs; ++k) {
    CopyTable(pristine, work);
    ProcessRun run = RunProcess({tool, "table", "rebuild", (work / "ZTOUT.DBF").string()});
    if (run.status != 0) {
      std::printf("  run %d: %s ended with status %d\n", k + 1, tool.c_str(), run.status);
      return;
    }
    walls.push_back(run.wallMs);
    cpus.push_back(run.cpuMs);
    std::printf("  run %d: %7.1f ms wall, %7.1f ms processor\n", k + 1, run.wallMs, run.cpuMs);
  }
  std::printf("  median %.1f ms wall (best %.1f), %.1f ms processor (best %.1f)\n", Median(walls),
              *std::min_element(walls.begin(), walls.end()), Median(cpus), *std::min_element(cpus.begin(), cpus.end()));
  CheckResult(work, root / "fresh");
}

// The rebuild's parts in this process.
void BenchParts(const fs::path& root) {
  const fs::path pristine = root / "rebuild-start", work = root / "parts";
  if (!fs::exists(pristine / "ZTOUT.DBF")) MakeRebuildTable(pristine);
  CopyTable(pristine, work);
  tv::XbaseTable t;
  t.Open(work, "ZTOUT.DBF", true);
  t.DeleteIndexFile();
  auto a = Clock::now();
  double c0 = CpuMs();
  t.PackTable();
  double c1 = CpuMs();
  auto b = Clock::now();
  std::printf("pack %d rows to %d:                    %8.1f ms (processor %.1f ms)\n", kRows + kDeleted, t.RecordCount(),
              Ms(a, b), c1 - c0);
  double total = 0, totalCpu = 0;
  for (const auto& tag : kTags) {
    auto s = Clock::now();
    double d0 = CpuMs();
    t.CreateIndexTag(tag.name, tag.keyExpression, false, tag.descending, tag.forExpression);
    double d1 = CpuMs();
    auto e = Clock::now();
    std::printf("  build tag %-10s over %d rows:  %8.1f ms (processor %.1f ms)\n", tag.name.c_str(), kRows, Ms(s, e),
                d1 - d0);
    total += Ms(s, e);
    totalCpu += d1 - d0;
  }
  std::printf("five tags one by one:                    %8.1f ms (processor %.1f ms)\n", total, totalCpu);
  t.DeleteIndexFile();
  a = Clock::now();
  c0 = CpuMs();
  t.CreateIndexTags(kTags);
  c1 = CpuMs();
  b = Clock::now();
  std::printf("five tags at once:                       %8.1f ms (processor %.1f ms)\n", Ms(a, b), c1 - c0);
}

void BenchAppend(const fs::path& root) {
  const fs::path dir = root / "append";
  MakeTable(dir, kRows);
  tv::XbaseTable t;
  t.Open(dir, "ZTOUT.DBF", true);
  t.CreateIndexTags(kTags);
  const int n = 10000;
  auto s = Clock::now();
  double c0 = CpuMs();
  for (int i = 0; i < n; ++i) AddRow(t, kRows + i);
  double c1 = CpuMs();
  auto e = Clock::now();
  std::printf("append %d rows to %d, five tags kept: %8.1f ms (processor %.1f ms): %.1f us a row (processor %.1f)\n",
              n, kRows, Ms(s, e), c1 - c0, Ms(s, e) * 1000 / n, (c1 - c0) * 1000 / n);
  std::vector<std::string> faults = t.VerifyIndex();
  std::printf("  tag check after the appends: %s\n", faults.empty() ? "every tag agrees with the rows" : faults.front().c_str());
}

// Opens the table and reads the first 30 rows in DATESENT order, n times;
// returns the mean in milliseconds.
double OpenAndFirstScreen(const fs::path& dir, int repeats) {
  std::string sink;
  auto a = Clock::now();
  for (int k = 0; k < repeats; ++k) {
    tv::XbaseTable t;
    t.Open(dir, "ZTOUT.DBF", true);
    t.SetFilterExpression(".not. archived");
    t.SetOrderByNumber(1);
    int n = 0;
    for (t.First(); !t.Eof() && n < 30; t.Next(), ++n) sink += t.AsString("SUBJECT");
  }
  auto b = Clock::now();
  if (sink.empty()) std::printf("(no rows read)\n");
  return Ms(a, b) / repeats;
}

void BenchOpen(const fs::path& root) {
  const fs::path big = root / "append", small = root / "small";
  if (!fs::exists(big / "ZTOUT.CDX")) {
    MakeTable(big, kRows);
    tv::XbaseTable t;
    t.Open(big, "ZTOUT.DBF", true);
    t.CreateIndexTags(kTags);
  }
  MakeTable(small, 1000);
  {
    tv::XbaseTable t;
    t.Open(small, "ZTOUT.DBF", true);
    t.CreateIndexTags(kTags);
  }
  std::printf("open + first screen, %d rows:         %8.3f ms\n", kRows, OpenAndFirstScreen(big, 50));
  std::printf("open + first screen, 1,000 rows:         %8.3f ms\n", OpenAndFirstScreen(small, 50));
  tv::XbaseTable t;
  t.Open(big, "ZTOUT.DBF", true);
  t.SetFilterExpression(".not. archived");
  t.SetOrderByNumber(1);
  auto s = Clock::now();
  int n = t.VisibleCount();
  auto e = Clock::now();
  std::printf("VisibleCount (grid row count):           %8.1f ms (%d visible)\n", Ms(s, e), n);
  s = Clock::now();
  for (int i = 0; i < 1000; ++i) t.GoToPosition((i * 7919) % n);
  e = Clock::now();
  std::printf("GoToPosition afterwards:                 %8.3f us each\n", Ms(s, e));
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) only = argv[++i];
    else {
      std::fprintf(stderr, "Usage: xbase_bench [--runs N] [--only rebuild|parts|append|open]\n");
      return 2;
    }
  }
  char buf[] = "/tmp/xbase_bench_XXXXXX";
  if (::mkdtemp(buf) == nullptr) return 1;
  const fs::path root = buf;
  if (only.empty() || only == "rebuild") BenchRebuild(root, runs);
  if (only.empty() || only == "parts") BenchParts(root);
  if (only.empty() || only == "append") BenchAppend(root);
  if (only.empty() || only == "open") BenchOpen(root);
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
