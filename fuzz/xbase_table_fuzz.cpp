// The table engine on arbitrary files: a table (.DBF) and its index file
// (.CDX) are opened, every row is read in every order, the tags are checked,
// and, when the index checked sound, rows are appended, changed and deleted
// and the table packed, after which the index must still check sound. A
// damaged file may only end in an exception of the engine's own tree, never
// in a crash, a hang or a stray read.
//
// Input: a mode byte, the table's length (two bytes, little-endian), the
// table, then the index file (none when nothing is left).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/core/exceptions.h"
#include "platform/xbase/xbase_table.h"
#include "fuzz/fuzz_file.h"

namespace fs = std::filesystem;

namespace {

enum : uint8_t {
  kExclusive = 1,  // open for changes (read-only otherwise)
  kChange = 2,     // append, edit and delete rows
  kPack = 4,       // pack the table afterwards
  kFilter = 8,     // a filter expression taken from the table's first bytes
};

void Put(const fs::path& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Reads every field of every visible row in the current order.
void ReadRows(tv::XbaseTable& t) {
  int rows = 0;
  for (t.First(); !t.Eof(); t.Next()) {
    for (int f = 0; f < t.FieldCount(); ++f) {
      (void)t.AsString(f);
      (void)t.AsBoolean(f);
      (void)t.AsDate(f);
      (void)t.AsInteger(f);
      (void)t.IsBlank(f);
    }
    (void)t.IsDeleted();
    Check(++rows <= t.RecordCount());
  }
  const int count = t.VisibleCount();
  Check(count == rows);
  if (count > 0) {
    t.GoToPosition(count - 1);
    Check(t.PositionOf(t.RecordNumber()) == count - 1);
  }
}

// Every order, every row; then the tags against the rows.
bool WalkAndVerify(tv::XbaseTable& t) {
  for (int order = 0; order <= t.TagCount(); ++order) {
    t.SetOrderByNumber(order);
    ReadRows(t);
    if (order > 0) (void)t.TagRecords(order);
  }
  for (int r = 1; r <= t.RecordCount() && r <= 64; ++r) (void)t.RecordBytes(r);
  return t.VerifyIndex().empty();
}

void Change(tv::XbaseTable& t) {
  for (int i = 0; i < 3; ++i) {
    t.Append();
    for (int f = 0; f < t.FieldCount(); ++f) {
      const tv::XbaseField& field = t.Field(f);
      switch (field.type) {
        case 'C': t.SetString(f, "row " + std::to_string(i) + " \x10\xff"); break;
        case 'D': t.SetDate(f, "2024021" + std::to_string(i)); break;
        case 'L': t.SetBoolean(f, i % 2 == 0); break;
        case 'N': if (field.width > 1 && field.decimals == 0) t.SetInteger(f, i); break;
        default: break;
      }
    }
    t.Post();
  }
  t.First();
  if (!t.Eof()) {
    t.Edit();
    if (t.FieldCount() > 0 && t.Field(0).type == 'C') t.SetString(0, "edited");
    t.Post();
    t.Delete();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t mode = data[0];
  size_t tableSize = static_cast<size_t>(data[1] | data[2] << 8);
  data += 3;
  size -= 3;
  if (tableSize > size) tableSize = size;
  const fs::path& dir = tv::fuzz::ScratchFolder();
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) fs::remove(entry.path(), ec);
  Put(dir / "FUZZ.DBF", data, tableSize);
  if (size > tableSize) Put(dir / "FUZZ.CDX", data + tableSize, size - tableSize);

  try {
    tv::XbaseTable t;
    if (mode & kExclusive) t.Open(dir, "FUZZ.DBF", true);
    else t.OpenReadOnly(dir, "FUZZ.DBF");
    if (mode & kFilter) {
      std::string filter(reinterpret_cast<const char*>(data), tableSize < 24 ? tableSize : 24);
      try {
        t.SetFilterExpression(filter);
      } catch (const tv::ETvException&) {
      }
    }
    const bool sound = WalkAndVerify(t);
    if ((mode & kExclusive) && (mode & (kChange | kPack))) {
      t.SetFilterExpression("");
      if (mode & kChange) Change(t);
      if (mode & kPack) t.PackTable();
      // Changes to a table whose tags were sound keep them sound.
      const bool after = WalkAndVerify(t);
      if (sound) Check(after);
      t.Close();
      // And the files open again as they were left.
      tv::XbaseTable reopened;
      reopened.OpenReadOnly(dir, "FUZZ.DBF");
      const bool again = WalkAndVerify(reopened);
      if (sound) Check(again);
    }
  } catch (const tv::ETvException&) {
  }
  return 0;
}
