// The compound index file alone: reading the reference index written by
// another engine, tags built from sorted keys against the same keys
// inserted one by one, inserts and removes against a model, the sort that
// puts keys in stored order, the mark of a change cut short, and damage
// that must stop a change instead of spreading. Then the trees under the
// table: splits and merges over many rows, and pages byte for byte those
// of the other engine.
#include "platform/xbase/xbase_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/core/error_codes.h"
#include "platform/xbase/xbase_table.h"
#include "tests/platform/xbase/xbase_test_files.h"

namespace fs = std::filesystem;

namespace tv {
namespace {

using xbase::IndexCursor;
using xbase::IndexDamaged;
using xbase::IndexFile;
using xbase::IndexTag;
using xbase::KeyList;
using xbasetest::ReadFile;
using xbasetest::ReadFixture;
using xbasetest::TempFolder;
using xbasetest::WriteFile;

IndexTag MakeTag(const std::string& name, int keyLength, char pad = ' ') {
  IndexTag tag;
  tag.name = name;
  tag.keyLength = keyLength;
  tag.options = 0x60;
  tag.keyExpression = name;
  tag.pad = pad;
  return tag;
}

// (key, record) pairs in the order a tag holds them.
using Entries = std::vector<std::pair<std::string, uint32_t>>;

Entries Held(IndexFile& f, size_t tag) {
  KeyList keys;
  const std::vector<std::string> faults = f.CheckTree(tag, &keys);
  EXPECT_TRUE(faults.empty()) << faults.front();
  Entries out;
  for (size_t i = 0; i < keys.Count(); ++i) out.emplace_back(std::string(keys.Key(i)), keys.records[i]);
  return out;
}

// A new index file with an empty tag directory, open for changes.
void CreateAndOpen(IndexFile& f, const fs::path& path) {
  IndexFile::CreateEmpty(path);
  f.Open(path, true);
}

KeyList ListOf(const Entries& entries, int keyLength) {
  KeyList list;
  list.keyLength = keyLength;
  for (const auto& [key, record] : entries) list.Append(key.data(), record);
  return list;
}

// Keys of `length` bytes from a small alphabet, so that many share their
// start or are equal, some ending in pad bytes.
std::string RandomKey(std::mt19937& rng, int length, char pad) {
  std::string key(static_cast<size_t>(length), pad);
  const int used = 1 + static_cast<int>(rng() % static_cast<unsigned>(std::min(length, 24)));
  for (int i = 0; i < used; ++i) key[static_cast<size_t>(i)] = static_cast<char>('A' + rng() % 4);
  return key;
}

TEST(IndexFile, ReadsTheReferenceIndex) {
  TempFolder dir;
  std::string cdx;
  ASSERT_TRUE(ReadFixture("foxpro/OUT.CDX", xbasetest::kCdxSize, &cdx));
  WriteFile(dir.path() / "OUT.CDX", cdx);
  IndexFile f;
  f.Open(dir.path() / "OUT.CDX", false);
  struct Want {
    const char* name;
    int keyLength;
    bool descending;
    const char* key;
    const char* order;
  };
  const Want want[] = {{"DATESENT", 13, true, "DTOS(DATESENT)+TIMESENT", xbasetest::kDatesentOrder},
                       {"SUBJECT", 50, false, "UPPER(SUBJECT)", xbasetest::kSubjectOrder},
                       {"ARCHIVED", 1, false, "ARCHIVED", xbasetest::kArchivedOrder}};
  ASSERT_EQ(f.Tags().size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(want[i].name);
    const IndexTag& tag = f.Tags()[i];
    EXPECT_EQ(tag.name, want[i].name);
    EXPECT_EQ(tag.keyLength, want[i].keyLength);
    EXPECT_EQ(tag.descending, want[i].descending);
    EXPECT_EQ(tag.keyExpression, want[i].key);
    EXPECT_EQ(tag.forExpression, ".not. deleted()");
    // Stored ascending: a descending tag's view is the stored order backwards.
    std::vector<int> stored;
    for (uint32_t r : f.AllRecords(i)) stored.push_back(static_cast<int>(r));
    if (tag.descending) std::reverse(stored.begin(), stored.end());
    EXPECT_EQ(stored, xbasetest::Numbers(want[i].order));
  }
  // The worked example of the format notes: whole keys out of shared and
  // trailing compression, equal keys by record.
  const Entries held = Held(f, 0);
  ASSERT_EQ(held.size(), 28u);
  const Entries some = {held[0], held[2], held[11], held[12], held[27]};
  EXPECT_EQ(some, (Entries{{"             ", 6},
                           {"        11:11", 11},
                           {"2024022910:10", 8},
                           {"2024022910:10", 9},
                           {"2024081517:45", 30}}));
  // Seeking a (key, record) pair finds the first entry not below it.
  struct Seek {
    uint32_t record;
    uint32_t found;
  };
  for (const Seek& s : {Seek{0, 8}, Seek{9, 9}, Seek{10, 20}}) {
    const IndexCursor c = f.Seek(0, "2024022910:10", s.record);
    ASSERT_TRUE(c.Valid());
    EXPECT_EQ(f.At(0, c).record, s.found) << s.record;
  }
  // Opened for reading, it takes no change.
  EXPECT_THROW(f.Insert(0, "2099123123:59", 31), IndexDamaged);
}

// A tag built bottom-up from sorted keys holds what the same keys inserted
// one at a time give, in full leaves: never more pages.
TEST(IndexFile, TagsBuiltFromSortedKeysEqualInsertedOnes) {
  struct Case {
    const char* what;
    int keyLength;
    char pad;
    int count;
    uint32_t firstRecord;
  };
  const Case cases[] = {
      {"logical keys", 1, ' ', 3000, 1},
      {"date and time keys", 13, ' ', 3000, 1},
      {"number keys, zero padded", 8, '\0', 2000, 1},
      {"long keys, records beyond 65535", 50, ' ', 2000, 70000},
      {"longest keys: two keys an interior page", 240, ' ', 400, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::mt19937 rng(11);
    Entries entries;
    for (int i = 0; i < c.count; ++i)
      entries.emplace_back(RandomKey(rng, c.keyLength, c.pad), c.firstRecord + static_cast<uint32_t>(i));
    TempFolder dir;
    const fs::path built = dir.path() / "BUILT.CDX", inserted = dir.path() / "INSERTED.CDX";
    {
      KeyList sorted = ListOf(entries, c.keyLength);
      sorted.Sort(false);
      IndexFile f;
      CreateAndOpen(f, built);
      f.AddTag(MakeTag("K", c.keyLength, c.pad), sorted, c.firstRecord + c.count);
    }
    {
      IndexFile f;
      CreateAndOpen(f, inserted);
      f.AddTag(MakeTag("K", c.keyLength, c.pad), ListOf({}, c.keyLength), 0);
      std::shuffle(entries.begin(), entries.end(), rng);
      for (const auto& [key, record] : entries) f.Insert(0, key, record);
    }
    IndexFile a, b;
    a.Open(built, false);
    b.Open(inserted, false);
    a.SetPad(0, c.pad);
    b.SetPad(0, c.pad);
    const Entries fromBuild = Held(a, 0);
    EXPECT_EQ(fromBuild.size(), static_cast<size_t>(c.count));
    EXPECT_EQ(fromBuild, Held(b, 0));
    EXPECT_LT(fs::file_size(built), fs::file_size(inserted));
  }
}

TEST(IndexFile, SortPutsKeysInStoredOrder) {
  struct Case {
    const char* what;
    int keyLength;
    bool unique;
    bool recordsInOrder;
    int alphabet;  // distinct bytes per place
    int differFrom;  // the first place keys may differ in
  };
  const Case cases[] = {
      {"one byte, many equal", 1, false, true, 2, 0},
      {"13 bytes", 13, false, true, 5, 0},
      {"24 bytes differing only after the 16th", 24, false, true, 3, 16},
      {"all keys equal", 20, false, true, 1, 0},
      {"unique: first row of each key", 13, true, true, 2, 8},
      {"records not in order", 20, false, false, 3, 10},
      {"records not in order, unique", 20, true, false, 2, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::mt19937 rng(5);
    Entries entries;
    for (int i = 0; i < 2000; ++i) {
      std::string key(static_cast<size_t>(c.keyLength), 'k');
      for (int p = c.differFrom; p < c.keyLength; ++p)
        key[static_cast<size_t>(p)] = static_cast<char>('a' + rng() % static_cast<unsigned>(c.alphabet));
      entries.emplace_back(key, static_cast<uint32_t>(i + 1));
    }
    if (!c.recordsInOrder) std::shuffle(entries.begin(), entries.end(), rng);
    KeyList list = ListOf(entries, c.keyLength);
    list.Sort(c.unique);
    Entries want = entries;
    std::sort(want.begin(), want.end());
    if (c.unique)
      want.erase(std::unique(want.begin(), want.end(), [](const auto& x, const auto& y) { return x.first == y.first; }),
                 want.end());
    Entries got;
    for (size_t i = 0; i < list.Count(); ++i) got.emplace_back(std::string(list.Key(i)), list.records[i]);
    EXPECT_EQ(got, want);
  }
}

// Inserts and removes in random order, many keys equal, against a sorted
// set: the tag, its walks in both directions and seeks always agree, and
// pages freed on the way are used again.
TEST(IndexFile, InsertsAndRemovesFollowAModel) {
  TempFolder dir;
  const fs::path path = dir.path() / "T.CDX";
  IndexFile f;
  CreateAndOpen(f, path);
  const int L = 20;
  f.AddTag(MakeTag("K", L), ListOf({}, L), 0);
  std::set<std::pair<std::string, uint32_t>> model;
  std::mt19937 rng(3);
  uint32_t nextRecord = 1;
  auto check = [&] {
    const Entries held = Held(f, 0);
    ASSERT_EQ(held, Entries(model.begin(), model.end()));
    Entries backwards;
    for (IndexCursor c = f.Last(0); c.Valid(); c = f.Prior(0, c)) {
      const auto e = f.At(0, c);
      backwards.emplace_back(std::string(e.key), e.record);
    }
    std::reverse(backwards.begin(), backwards.end());
    EXPECT_EQ(backwards, held);
    for (int k = 0; k < 20; ++k) {
      const std::string key = RandomKey(rng, L, ' ');
      const uint32_t record = rng() % nextRecord;
      const IndexCursor c = f.Seek(0, key, record);
      const auto want = model.lower_bound({key, record});
      ASSERT_EQ(c.Valid(), want != model.end());
      if (c.Valid()) {
        EXPECT_EQ(f.At(0, c).record, want->second);
      }
      EXPECT_EQ(f.ContainsKey(0, key), model.lower_bound({key, 0}) != model.end() &&
                                           model.lower_bound({key, 0})->first == key);
    }
  };
  for (int round = 0; round < 6; ++round) {
    for (int i = 0; i < 700; ++i) {
      if (model.empty() || rng() % 3 != 0) {
        const std::string key = RandomKey(rng, L, ' ');
        f.Insert(0, key, nextRecord);
        model.insert({key, nextRecord++});
      } else {
        auto it = model.begin();
        std::advance(it, static_cast<long>(rng() % model.size()));
        EXPECT_TRUE(f.Remove(0, it->first, it->second));
        EXPECT_FALSE(f.Remove(0, it->first, it->second));  // no longer there
        model.erase(it);
      }
    }
    check();
  }
  // All gone: an empty root leaf; the freed pages carry the next keys.
  for (const auto& [key, record] : Entries(model.begin(), model.end())) EXPECT_TRUE(f.Remove(0, key, record));
  model.clear();
  check();
  EXPECT_FALSE(f.First(0).Valid());
  const auto size = fs::file_size(path);
  for (int i = 0; i < 1000; ++i) {
    const std::string key = RandomKey(rng, L, ' ');
    f.Insert(0, key, nextRecord);
    model.insert({key, nextRecord++});
  }
  check();
  EXPECT_EQ(fs::file_size(path), size);
}

// A change cut short leaves the mark in the file header; the next open
// sees it.
TEST(IndexFile, TheMarkOfAChangeStaysUntilTheChangeEnds) {
  TempFolder dir;
  const fs::path path = dir.path() / "T.CDX";
  IndexFile f;
  CreateAndOpen(f, path);
  auto markedOnDisk = [&] {
    IndexFile other;
    other.Open(path, false);
    return other.WasInterrupted();
  };
  EXPECT_FALSE(markedOnDisk());
  f.BeginUpdate();
  f.BeginUpdate();  // nested: one mark
  EXPECT_TRUE(markedOnDisk());
  EXPECT_EQ(ReadFile(path).substr(24, 4), "TVUP");
  f.EndUpdate();
  EXPECT_TRUE(markedOnDisk());
  f.EndUpdate();
  EXPECT_FALSE(markedOnDisk());
}

// A tree whose interior page points back at itself: reading and changing
// it stop with IndexDamaged instead of looping or writing over pages.
TEST(IndexFile, ALoopingTreeStopsReadsAndChanges) {
  TempFolder dir;
  const fs::path path = dir.path() / "T.CDX";
  const int L = 50;
  {
    std::mt19937 rng(9);
    Entries entries;
    for (int i = 0; i < 500; ++i) entries.emplace_back(RandomKey(rng, L, ' '), static_cast<uint32_t>(i + 1));
    KeyList sorted = ListOf(entries, L);
    sorted.Sort(false);
    IndexFile f;
    CreateAndOpen(f, path);
    f.AddTag(MakeTag("K", L), sorted, 500);
  }
  std::string bytes = ReadFile(path);
  uint32_t root = 0;
  {
    IndexFile f;
    f.Open(path, false);
    root = f.Tags()[0].root;
  }
  ASSERT_EQ(bytes[root] & 2, 0) << "the root should be an interior page";
  const size_t child = root + 12 + L + 4;  // first entry's page, big-endian
  for (int i = 0; i < 4; ++i) bytes[child + i] = static_cast<char>(root >> (24 - 8 * i));
  WriteFile(path, bytes);
  IndexFile f;
  f.Open(path, true);
  EXPECT_THROW(f.AllRecords(0), IndexDamaged);
  EXPECT_THROW(f.Insert(0, std::string(L, ' '), 501), IndexDamaged);
  EXPECT_THROW(f.Remove(0, std::string(L, ' '), 1), IndexDamaged);
  EXPECT_FALSE(f.CheckTree(0, nullptr).empty());
}

// ---- Trees under the table ------------------------------------------------------

// Record numbers of the visible rows in view order, walked with Next.
std::vector<int> Walk(XbaseTable& t) {
  std::vector<int> out;
  for (t.First(); !t.Eof(); t.Next()) out.push_back(t.RecordNumber());
  return out;
}

// Many rows and long keys: trees of several levels, page splits on the way
// up and merges when most rows are deleted again.
TEST(XbaseTrees, SplitsAndMergesKeepEveryTagRight) {
  TempFolder dir;
  std::vector<XbaseField> f = {{"NAME", 'C', 200, 0}, {"N", 'N', 10, 0}, {"D", 'D', 8, 0}};
  ASSERT_EQ(CreateTableFile(dir.path() / "T.DBF", "X", kXbaseTableTypeFoxPro, f), ecOK);
  XbaseTable t;
  t.Open(dir.path(), "T.DBF", true);
  t.CreateIndexTag("NAME", "UPPER(NAME)", false, false, ".not. deleted()");
  t.CreateIndexTag("N", "N", false, true, "");
  t.CreateIndexTag("D", "D", false, false, ".not. deleted()");
  t.CreateIndexTag("NU", "LEFT(NAME, 3)", true, false, "");
  std::mt19937 rng(7);
  std::vector<std::string> names;
  const int kRows = 1500;
  for (int i = 0; i < kRows; ++i) {
    std::string name = "n" + std::to_string(rng() % 1000) + std::string(rng() % 150, 'x') + std::to_string(i);
    names.push_back(name);
    t.Append();
    t.SetString("NAME", name);
    t.SetInteger("N", static_cast<int64_t>(rng() % 2000) - 1000);
    if (i % 7) t.SetDate("D", XbaseDate{1990 + static_cast<int>(rng() % 30), 1 + static_cast<int>(rng() % 12), 1});
    t.Post();
  }
  std::vector<std::string> faults = t.VerifyIndex();
  EXPECT_TRUE(faults.empty()) << faults.front();
  // Ascending NAME order equals sorted names.
  t.SetOrderByName("NAME");
  std::vector<std::string> seen;
  for (t.First(); !t.Eof(); t.Next()) seen.push_back(t.AsString("NAME"));
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(seen, sorted);
  // Descending numeric order.
  t.SetOrderByName("N");
  int64_t prev = INT64_MAX;
  int count = 0;
  for (t.First(); !t.Eof(); t.Next(), ++count) {
    EXPECT_LE(t.AsInteger("N"), prev);
    prev = t.AsInteger("N");
  }
  EXPECT_EQ(count, kRows);
  // Edits move keys, deletes empty pages, most rows go.
  t.SetOrderByNumber(0);
  for (int r = 1; r <= kRows; ++r) {
    t.GoToRecord(r);
    if (r % 10 == 0) {
      t.Edit();
      t.SetString("NAME", "edited " + std::to_string(r));
      t.SetInteger("N", r);
      t.Post();
    } else if (r % 10 != 3) {
      t.Delete();
    }
  }
  faults = t.VerifyIndex();
  EXPECT_TRUE(faults.empty()) << faults.front();
  t.SetOrderByName("NAME");
  EXPECT_EQ(Walk(t).size(), static_cast<size_t>(kRows / 10 * 2));
  uint64_t sizeBefore = fs::file_size(dir.path() / "T.CDX");
  t.PackTable();
  EXPECT_LT(fs::file_size(dir.path() / "T.CDX"), sizeBefore);
  faults = t.VerifyIndex();
  EXPECT_TRUE(faults.empty()) << faults.front();
  // Back in: pages taken from the free list are reused.
  for (int i = 0; i < 300; ++i) {
    t.Append();
    t.SetString("NAME", "again " + std::to_string(i));
    t.Post();
  }
  faults = t.VerifyIndex();
  EXPECT_TRUE(faults.empty()) << faults.front();
}

// Tags we build over the reference rows are byte for byte the leaves and
// tag headers the other engine wrote (only page offsets differ).
TEST(XbaseInterchange, OurPagesMatchTheOtherEnginesBytes) {
  TempFolder dir;
  std::string dbf, theirs;
  ASSERT_TRUE(ReadFixture("foxpro/OUT.DBF", xbasetest::kFoxProDbfSize, &dbf));
  ASSERT_TRUE(ReadFixture("foxpro/OUT.CDX", xbasetest::kCdxSize, &theirs));
  WriteFile(dir.path() / "OUT.DBF", dbf);
  {
    XbaseTable t;
    t.Open(dir.path(), "OUT.DBF", true);
    t.CreateIndexTag("DATESENT", "DTOS(DATESENT)+TIMESENT", false, true, ".not. deleted()");
    t.CreateIndexTag("SUBJECT", "UPPER(SUBJECT)", false, false, ".not. deleted()");
    t.CreateIndexTag("ARCHIVED", "ARCHIVED", false, false, ".not. deleted()");
  }
  std::string ours = ReadFile(dir.path() / "OUT.CDX");
  ASSERT_EQ(ours.size() % 512, 0u);
  auto findPage = [&](const std::string& page, size_t from, size_t len) {
    for (size_t off = 0; off + 512 <= ours.size(); off += 512)
      if (ours.compare(off + from, len, page, from, len) == 0) return true;
    return false;
  };
  for (size_t leaf : {0x0A00u, 0x1000u, 0x1600u}) {
    SCOPED_TRACE(leaf);
    EXPECT_TRUE(findPage(theirs.substr(leaf, 512), 0, 512));
  }
  for (size_t header : {0x0600u, 0x0C00u, 0x1200u}) {
    SCOPED_TRACE(header);
    std::string h = theirs.substr(header, 1024);
    bool found = false;
    for (size_t off = 0; off + 1024 <= ours.size() && !found; off += 512)
      found = ours.compare(off + 4, 1020, h, 4, 1020) == 0;  // all but the root offset
    EXPECT_TRUE(found);
  }
  // The file header: directory key length, options, signature, expressions.
  EXPECT_EQ(ours.compare(12, 4, theirs, 12, 4), 0);
  EXPECT_EQ(ours.compare(502, 10, theirs, 502, 10), 0);
}



}  // namespace
}  // namespace tv
