// telvane-fax table dump|check FILE.DBF: looks into a table and its
// compound index without changing either. telvane-fax table rebuild
// FILE.DBF: packs the table and builds its tags afresh, by the procedure
// of the Rebuild Indexes dialog.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/store/table_rebuild.h"
#include "app/store/table_schemas.h"
#include "platform/core/exceptions.h"
#include "platform/xbase/xbase_table.h"
#include "tools/telvane-fax/commands.h"

namespace tv::tool {
namespace {

// Splits the path into folder and file name; a bare name such as "FAX.DBF" has no parent path, so
// it opens from the current folder. The table is opened read-only, so dump and check leave both
// the table and its index as they were.
void OpenForLooking(XbaseTable& t, const std::string& file) {
  std::filesystem::path p(file);
  std::filesystem::path folder = p.has_parent_path() ? p.parent_path() : std::filesystem::path(".");
  t.OpenReadOnly(folder, p.filename().string());
}

// Prints the header, the field list, every record with its deletion flag, and then each tag of the
// compound index with the record numbers it lists. Always returns 0, including when there is no
// index file.
int Dump(XbaseTable& t) {
  std::printf("Table %s (type byte 0x%02X), %d records\n", t.FilePath().string().c_str(), t.TableTypeByte(),
              t.RecordCount());
  std::printf("Fields:\n");
  for (int i = 0; i < t.FieldCount(); ++i) {
    const XbaseField& f = t.Field(i);
    std::printf("  %2d %-10s %c %3d %d\n", i + 1, f.name.c_str(), f.type, f.width, f.decimals);
  }
  std::printf("Rows:\n");
  // Record numbers run from 1 to RecordCount, the same numbering that TagRecords lists.
  for (int r = 1; r <= t.RecordCount(); ++r) {
    std::string raw = t.RecordBytes(r);
    // Byte 0 of a raw record is the deletion flag, and '*' marks a deleted row. Field data starts
    // at byte 1.
    std::printf("  %6d %s |", r, raw[0] == '*' ? "*" : " ");
    size_t at = 1;
    for (int i = 0; i < t.FieldCount(); ++i) {
      // Fields lie end to end by width. With widths 10 and 4, the first field is bytes 1 to 10 and
      // the second is bytes 11 to 14. Trailing padding spaces are trimmed before printing.
      std::string v = raw.substr(at, t.Field(i).width);
      at += t.Field(i).width;
      while (!v.empty() && v.back() == ' ') v.pop_back();
      std::printf("%s|", v.c_str());
    }
    std::printf("\n");
  }
  if (t.IndexStatus() == XbaseIndexStatus::isNone) {
    std::printf("No index file.\n");
    return 0;
  }
  // A status text is shown only as a note here; the dump still lists the tags.
  if (!t.IndexStatusText().empty()) std::printf("Note: %s\n", t.IndexStatusText().c_str());
  std::printf("Tags of %s:\n", t.IndexFilePath().string().c_str());
  for (int n = 1; n <= t.TagCount(); ++n) {
    XbaseTagInfo info = t.TagInfo(n);
    std::printf("  %d %s\n    key: %s\n    for: %s\n    %s%s\n    records:", n, info.name.c_str(),
                info.keyExpression.c_str(), info.forExpression.empty() ? "(none)" : info.forExpression.c_str(),
                info.descending ? "descending" : "ascending", info.unique ? ", unique" : "");
    for (int r : t.TagRecords(n)) std::printf(" %d", r);
    std::printf("\n");
  }
  return 0;
}

// Exits with 1 on an index status text or on a VerifyIndex fault, printing only the first fault.
// Exits with 0 when every tag agrees with the rows.
int Check(XbaseTable& t) {
  if (!t.IndexStatusText().empty()) {
    std::fprintf(stderr, "%s: %s\n", t.FilePath().string().c_str(), t.IndexStatusText().c_str());
    return 1;
  }
  std::vector<std::string> faults = t.VerifyIndex();
  if (!faults.empty()) {
    std::fprintf(stderr, "%s: %s\n", t.IndexFilePath().string().c_str(), faults.front().c_str());
    return 1;
  }
  std::printf("%s: %d records, %d tags, all tags agree with the rows\n", t.FilePath().string().c_str(),
              t.RecordCount(), t.TagCount());
  return 0;
}

// The progress line: on a terminal one line that shows the step and its
// percentage in place; otherwise each step's status line once.
class ProgressLine {
 public:
  // Whether stdout is a terminal is decided once. When output is piped, no carriage returns or
  // escape codes are written.
  ProgressLine() : terminal_(::isatty(STDOUT_FILENO) == 1) {}
  void Status(const std::string& text) {
    // On a terminal, a new step first closes the previous step's line at 100%, even if its gauge
    // stopped short of that.
    if (terminal_ && !status_.empty()) std::printf("\r\033[K%s 100%%\n", status_.c_str());
    status_ = text;
    // Setting -1 makes sure the Percent(0) call below is not skipped as a repeat value.
    percent_ = -1;
    if (terminal_) Percent(0);
    else std::printf("%s\n", text.c_str());
    std::fflush(stdout);
  }
  void Percent(int percent) {
    // A repeated percentage is not redrawn. Off a terminal, percentages are never printed.
    if (!terminal_ || percent == percent_) return;
    percent_ = percent;
    // "\r" returns to the start of the line and "\033[K" erases what was there, so the line is
    // redrawn in place.
    std::printf("\r\033[K%s %3d%%", status_.c_str(), percent);
    std::fflush(stdout);
  }
  // Clearing status_ makes a second Finish call print nothing.
  void Finish() {
    if (terminal_ && !status_.empty()) std::printf("\r\033[K%s 100%%\n", status_.c_str());
    status_.clear();
  }

 private:
  bool terminal_;
  std::string status_;
  int percent_ = -1;
};

int Rebuild(const std::string& file) {
  std::filesystem::path p(file);
  std::filesystem::path folder = p.has_parent_path() ? p.parent_path() : std::filesystem::path(".");
  const std::string name = p.filename().string();
  XbaseTable t;
  // Unlike dump and check, the table is opened for writing, because rebuilding packs it.
  t.Open(folder, name, true);
  if (t.IndexStatus() == XbaseIndexStatus::isSetAside)
    std::fprintf(stderr, "Note: %s\n", t.IndexStatusText().c_str());
  // A table of the fax store gets its designed tags; any other table the
  // tags its index file holds.
  TRebuildPlan plan;
  // The schema is looked up by the file name alone. A file without a schema gets a plan named
  // after its stem, with its tags copied from the existing index; with no tags, the table is only
  // packed.
  if (const TTableSchema* schema = SchemaOfFile(name)) {
    plan = RebuildPlanOf(*schema);
  } else {
    plan.name = p.stem().string();
    for (int n = 1; n <= t.TagCount(); ++n) plan.tags.push_back(t.TagInfo(n));
    if (plan.tags.empty()) std::fprintf(stderr, "Note: %s has no tags to build; it is packed only\n", name.c_str());
  }
  ProgressLine line;
  TRebuildDisplay display;
  // Both lambdas capture line by reference. They are used only while RebuildTable runs, and line
  // lives that long.
  display.status = [&](const std::string& text) { line.Status(text); };
  display.gauge = [&](int percent) { line.Percent(percent); };
  std::vector<std::string> faults = RebuildTable(t, plan, display);
  // The progress line is closed first, so the fault messages start on lines of their own.
  line.Finish();
  for (const std::string& fault : faults) std::fprintf(stderr, "telvane-fax table rebuild: %s\n", fault.c_str());
  // Every fault is printed, and any fault gives exit status 1.
  if (!faults.empty()) return 1;
  std::printf("%s: %d records, %d tags built\n", t.FilePath().string().c_str(), t.RecordCount(), t.TagCount());
  return 0;
}

// Exit status is 2 for a usage error, 1 for an ETvException from any subcommand, and otherwise the
// subcommand's own result.
int RunTable(const std::vector<std::string>& args) {
  if (args.size() != 2 || (args[0] != "dump" && args[0] != "check" && args[0] != "rebuild")) {
    std::fprintf(stderr,
                 "Usage: telvane-fax table dump FILE.DBF | telvane-fax table check FILE.DBF | "
                 "telvane-fax table rebuild FILE.DBF\n");
    return 2;
  }
  XbaseTable t;
  try {
    // Rebuild opens its own table, so t is used only by dump and check.
    if (args[0] == "rebuild") return Rebuild(args[1]);
    OpenForLooking(t, args[1]);
    return args[0] == "dump" ? Dump(t) : Check(t);
  } catch (const ETvException& e) {
    std::fprintf(stderr, "telvane-fax table %s: %s\n", args[0].c_str(), e.what());
    return 1;
  }
}

// The registrar is built at namespace scope, so the command and its help text are registered
// before main runs.
const CommandRegistrar kTable({"table",
                               "telvane-fax table dump FILE.DBF     fields, rows with deletion flags, every tag\n"
                               "telvane-fax table check FILE.DBF    verify every tag against the rows\n"
                               "telvane-fax table rebuild FILE.DBF  pack the table and build its tags afresh",
                               RunTable});

}  // namespace
}  // namespace tv::tool
