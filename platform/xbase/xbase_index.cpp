/*
 * Reads, searches and changes a compound index file. A header holds a directory tree that maps tag
 * names to tag headers, and each tag has its own B-tree. Interior pages hold whole keys, each with
 * a record and a child page; leaves pack the record, a shared-prefix count and a trailing-pad
 * count into bit fields and store only the remaining key bytes, from the page's end downward.
 * IndexFile decodes pages into IndexNode objects cached by offset in nodes_, and lookups, cursors
 * and tree changes all work on those cached nodes, splitting, merging and relinking siblings along
 * the path recorded on the way down. A leaf keeps the image it last wrote, so a later write
 * re-encodes only the entries from the first changed one on, while KeyList sorts keys for AddTag,
 * which builds a whole tag bottom-up at the end of the file. Open comes first; BeginUpdate and
 * EndUpdate bracket changes with a header mark and a counter, which RefreshIfChanged compares to
 * decide whether to reload.
 */
#include "platform/xbase/xbase_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <functional>
#include <set>

#include "platform/core/byte_order.h"

namespace tv::xbase {

namespace {

// Marker in a reserved part of the file header while a change is being
// written; other programs ignore these bytes.
constexpr uint32_t kUpdateMarkOffset = 24;
// BeginUpdate writes these four bytes at kUpdateMarkOffset and the outermost EndUpdate zeroes
// them, so finding them when the header is read (interrupted_) means an update was started and
// never ended.
constexpr uint8_t kUpdateMark[4] = {'T', 'V', 'U', 'P'};

// Page header bytes before the entries: attributes, count, siblings (12),
// and for leaves the free space, masks and bit widths (24).
constexpr size_t kInteriorHeader = 12;
// After the 12 common bytes a leaf holds its free byte count at 12, the record mask at 14, the
// shared and trail masks at 18 and 19, the three bit widths at 20 to 22 and the entry width in
// bytes at 23.
constexpr size_t kLeafHeader = 24;

// Get64BE, TrailCount, DupCount, the leaf entry packing and the radix sort's byte places all read
// multi-byte words with the least significant byte first in memory.
static_assert(std::endian::native == std::endian::little, "Get64BE swaps a little-endian load");
// Loads eight bytes so that comparing two results as numbers gives the same order as comparing the
// bytes with memcmp.
uint64_t Get64BE(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}
// Orders entries by key bytes (compared as unsigned chars, as memcmp does) and then by record
// number, so equal keys of different records are distinct, ordered entries; the result is always
// -1, 0 or 1.
int CompareEntries(std::string_view ka, uint32_t ra, std::string_view kb, uint32_t rb) {
  int c = ka.compare(kb);
  if (c != 0) return c < 0 ? -1 : 1;
  return ra < rb ? -1 : (ra > rb ? 1 : 0);
}

// Blank (or zero) bytes at the end of a key: leaves do not store them.
// Keys are compared eight bytes at a time where they are long enough; in a
// word loaded from memory the last byte is the most significant one.
int TrailCount(const char* key, int length, char pad) {
  // XOR with a word of eight pad bytes leaves zero bits exactly in the bytes that equal the pad.
  // Example: key "ABC" plus seven blanks, length 10, pad blank: the last eight bytes are 'C' and
  // seven blanks, only the lowest byte differs, countl_zero gives 57, and 57 / 8 = 7 trailing
  // pads.
  uint64_t pads;
  std::memset(&pads, pad, 8);
  int n = 0;
  while (n + 8 <= length) {
    uint64_t word;
    std::memcpy(&word, key + length - n - 8, 8);
    const uint64_t differ = word ^ pads;
    if (differ != 0) return n + std::countl_zero(differ) / 8;
    n += 8;
  }
  while (n < length && key[length - 1 - n] == pad) ++n;
  return n;
}

// Leading bytes a key shares with the key before it in a leaf, at most
// what its trailing pad bytes leave over.
int DupCount(const char* prev, const char* key, int length, int trail) {
  int n = 0;
  // The count stops at length - trail, so shared plus trailing bytes never exceed the key and the
  // stored fragment never goes below zero.
  const int most = length - trail;
  while (n + 8 <= most) {
    uint64_t a, b;
    std::memcpy(&a, prev + n, 8);
    std::memcpy(&b, key + n, 8);
    // The first byte in memory is the least significant, so countr_zero finds the first differing
    // byte: "ABCDEFGH" against "ABCXEFGH" first differ at bit 26, and 26 / 8 = 3 shared bytes.
    if (a != b) return std::min(most, n + std::countr_zero(a ^ b) / 8);
    n += 8;
  }
  while (n < most && prev[n] == key[n]) ++n;
  return n;
}

// Bit widths of the record, shared-count and trail-count fields of a leaf entry, and the entry's
// width in bytes.
struct LeafLayout {
  int rb, db, tb, bytes;
};

// Both counts need room for values up to keyLength; the entry starts at three bytes and grows a
// byte at a time until the record field can hold maxRecord, which then takes every bit left.
// Example: key length 10 and records up to 1000 give 4 + 4 bits and 16 record bits in 3 bytes;
// records up to 100000 (17 bits) need 4 bytes and get 24 record bits.
LeafLayout LayoutFor(int keyLength, uint32_t maxRecord) {
  LeafLayout l;
  l.db = l.tb = BitsFor(static_cast<uint64_t>(keyLength));
  int need = BitsFor(maxRecord);
  l.bytes = 3;
  while (8 * l.bytes - l.db - l.tb < need) ++l.bytes;
  l.rb = 8 * l.bytes - l.db - l.tb;
  return l;
}

// The keys of one page to be written: `count` keys side by side, their
// records and (interior pages) the pages below them.
struct PageContent {
  // EncodePage writes a leaf when bit value 2 is set and an interior page when it is clear; bit
  // value 1 marks the root (CreateEmpty uses 3 for an empty root leaf).
  uint16_t attributes;
  uint32_t left, right;
  int keyLength;
  size_t count;
  const char* keys;
  const uint32_t* records;
  const uint32_t* children;
  // Leaves: each key's trailing pad bytes and the bytes it shares with the
  // key before it.
  const uint8_t* trails = nullptr;
  const uint8_t* dups = nullptr;
  // Leaves written before: `page` already holds entries [0, unchanged) and
  // their key bytes, at keyPos, with entries of the same width; encoding
  // goes on from there. keyPos (when given) receives where each key's bytes
  // start.
  size_t unchanged = 0;
  uint16_t* keyPos = nullptr;
};

// unchanged stays 0 and keyPos null, so EncodePage writes the whole page; the pointers point into
// n and hold only while n is not changed.
PageContent ContentOf(const IndexNode& n) {
  return {n.attributes,    n.left,           n.right,           n.keyLength,   n.Count(),
          n.keys.data(),   n.records.data(), n.children.data(), n.trails.data(), n.dups.data()};
}

// An interior entry is the whole key plus a four-byte record and a four-byte child: key length 10
// gives 500 / 18 = 27 entries.
size_t InteriorCapacity(int keyLength) { return 500 / (keyLength + 8); }

// Bytes a leaf with the keys [from, to) of a page needs, header included
// (the first of them stored whole, but for its trailing pad bytes).
size_t LeafSize(const IndexNode& n, size_t from, size_t to) {
  // The entry width follows the largest record of just this range, as EncodePage computes it, so a
  // split half can come out narrower than the page it came from.
  uint32_t maxRec = 0;
  for (size_t i = from; i < to; ++i) maxRec = std::max(maxRec, n.records[i]);
  const LeafLayout l = LayoutFor(n.keyLength, maxRec);
  size_t stored = (to - from) * static_cast<size_t>(n.keyLength);
  // Each key costs its length less its trailing pads and, after the first of the range, less its
  // shared bytes.
  for (size_t i = from; i < to; ++i) stored -= n.trails[i];
  for (size_t i = from + 1; i < to; ++i) stored -= n.dups[i];
  return kLeafHeader + (to - from) * l.bytes + stored;
}

bool Fits(const IndexNode& n, size_t from, size_t to) {
  // Leaves are limited by bytes, interior pages by entry count.
  if (n.IsLeaf()) return LeafSize(n, from, to) <= kPageSize;
  return to - from <= InteriorCapacity(n.keyLength);
}

bool Underfull(const IndexNode& n) {
  // Underfull pages are the ones StoreAfterRemove tries to merge with a neighbour.
  if (n.IsLeaf()) return LeafSize(n, 0, n.Count()) < kPageSize / 2;
  return n.Count() < InteriorCapacity(n.keyLength) / 2;
}

// Copies the few bytes of a key fragment: short fragments (the usual ones
// in leaves) with two overlapping word copies instead of a library call.
inline void CopyFragment(uint8_t* to, const char* from, size_t n) {
  // Two eight-byte copies cover any length from 8 to 16, the second starting n - 8 bytes in and
  // overlapping the first: n = 11 writes bytes 0..7 and 3..10.
  if (n >= 8 && n <= 16) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4 && n < 8) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n < 4) {
    for (size_t i = 0; i < n; ++i) to[i] = static_cast<uint8_t>(from[i]);
  } else {
    std::memcpy(to, from, n);
  }
}

// Fills the trailing pad bytes of a key, short runs without a library call.
inline void FillFragment(uint8_t* to, char pad, size_t n) {
  if (n > 16) {
    std::memset(to, pad, n);
    return;
  }
  // Same overlapping-word idea: a run of 8 to 16 pad bytes takes two eight-byte stores of the pad
  // word.
  uint64_t pads;
  std::memset(&pads, pad, 8);
  if (n >= 8) {
    std::memcpy(to, &pads, 8);
    std::memcpy(to + n - 8, &pads, 8);
  } else {
    for (size_t i = 0; i < n; ++i) to[i] = static_cast<uint8_t>(pad);
  }
}

// Encodes a page; false (and the page unusable) when the keys do not fit.
bool EncodePage(const PageContent& c, uint8_t* page) {
  // With unchanged entries the page already holds the earlier image, so it is cleared only for a
  // fresh encode.
  if (c.unchanged == 0) std::memset(page, 0, kPageSize);
  PutLe16(page, c.attributes);
  PutLe16(page + 2, static_cast<uint32_t>(c.count));
  PutLe32(page + 4, c.left);
  PutLe32(page + 8, c.right);
  const int L = c.keyLength;
  // Interior page: whole keys, each followed by its record and child page as big-endian numbers.
  if ((c.attributes & 2) == 0) {
    if (c.count > InteriorCapacity(L)) return false;
    uint8_t* p = page + kInteriorHeader;
    for (size_t i = 0; i < c.count; ++i) {
      std::memcpy(p, c.keys + i * L, L);
      PutBe32(p + L, c.records[i]);
      PutBe32(p + L + 4, c.children[i]);
      p += L + 8;
    }
    return true;
  }
  // The entry width follows the largest record on this page; floor is where the entry area ends,
  // and key bytes, stored downward from the page end, may not come below it.
  uint32_t maxRec = 0;
  for (size_t i = 0; i < c.count; ++i) maxRec = std::max(maxRec, c.records[i]);
  const LeafLayout l = LayoutFor(L, maxRec);
  const size_t floor = kLeafHeader + c.count * l.bytes;
  if (floor > kPageSize) return false;
  // The masks and widths are written here so that a reader can take the entries apart.
  PutLe32(page + 14, l.rb >= 32 ? 0xFFFFFFFFu : ((1u << l.rb) - 1));
  page[18] = static_cast<uint8_t>((1u << l.db) - 1);
  page[19] = static_cast<uint8_t>((1u << l.tb) - 1);
  page[20] = static_cast<uint8_t>(l.rb);
  page[21] = static_cast<uint8_t>(l.db);
  page[22] = static_cast<uint8_t>(l.tb);
  page[23] = static_cast<uint8_t>(l.bytes);
  // Entries are packed into eight-byte words in a buffer of their own
  // (each word overlapping the next entry), then copied in at once; key
  // bytes go from the end of the page down.
  const size_t first = c.unchanged;
  // keyPos[first - 1] is where the last unchanged key's bytes begin, the lowest key byte written
  // so far.
  size_t pos = first == 0 ? kPageSize : c.keyPos[first - 1];
  if (first > 0) {
    // What lies between the unchanged entries and the unchanged key bytes
    // is written afresh; the rest of the gap must be zero.
    const size_t from = kLeafHeader + first * l.bytes;
    if (pos < from) return false;
    std::memset(page + from, 0, pos - from);
  }
  uint8_t entries[kPageSize + 8];
  for (size_t i = first; i < c.count; ++i) {
    const uint64_t trail = c.trails[i];
    // The first entry of a page never shares bytes: AddTag passes dups measured against the last
    // key of the previous page.
    const uint64_t dup = i == 0 ? 0 : c.dups[i];
    // Only the bytes between the shared prefix and the trailing pads are stored. Example: key
    // length 10, "ABCE" plus six blanks after "ABCD" plus six blanks: dup 3, trail 6, one fresh
    // byte.
    const size_t fresh = static_cast<size_t>(L) - dup - trail;
    if (pos < floor + fresh) return false;
    pos -= fresh;
    CopyFragment(page + pos, c.keys + i * L + dup, fresh);
    if (c.keyPos) c.keyPos[i] = static_cast<uint16_t>(pos);
    // Record in the low rb bits, shared count above it, trail count above that; eight bytes are
    // stored each time and the excess is overwritten by the next entry, which is why the buffer
    // has eight spare bytes.
    const uint64_t v = c.records[i] | (dup << l.rb) | (trail << (l.rb + l.db));
    std::memcpy(entries + (i - first) * l.bytes, &v, 8);
  }
  // Only entries from first on are copied, so the unchanged entries already in the page stay as
  // they are.
  std::memcpy(page + kLeafHeader + first * l.bytes, entries, (c.count - first) * l.bytes);
  // The free space is the gap between the entry area and the lowest key byte.
  PutLe16(page + 12, static_cast<uint32_t>(pos - floor));
  return true;
}

// A key of exactly `length` bytes: longer ones are cut, shorter ones padded.
std::string_view Fitted(std::string_view key, int length, char pad, std::string& room) {
  // The returned view may point into room, so the caller keeps room alive while it uses the key.
  // Example: "AB" at length 5 with pad blank becomes "AB   ", and "ABCDEFG" becomes "ABCDE".
  if (key.size() == static_cast<size_t>(length)) return key;
  room.assign(key.substr(0, std::min(key.size(), static_cast<size_t>(length))));
  room.resize(static_cast<size_t>(length), pad);
  return room;
}

// First entry of a page that is >= (key, record), or Count().
size_t LowerBound(const IndexNode& n, std::string_view key, uint32_t record) {
  // Binary search in (key, record) order, so a record of 0 finds the first entry of a key.
  size_t lo = 0, hi = n.Count();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (CompareEntries(n.Key(mid), n.records[mid], key, record) < 0) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

}  // namespace

// At least one bit, so that a zero value still gets a field: bit_width(0) is 0.
int BitsFor(uint64_t value) { return std::max(static_cast<int>(std::bit_width(value)), 1); }

// ---- Key lists and pages -----------------------------------------------------

void KeyList::Reserve(size_t count) {
  // Keys are kept side by side in one string, keyLength bytes each.
  keys.reserve(count * static_cast<size_t>(keyLength));
  records.reserve(count);
}

void KeyList::Append(const char* key, uint32_t record) {
  keys.append(key, static_cast<size_t>(keyLength));
  records.push_back(record);
}

void KeyList::Sort(bool unique) {
  // Sorting moves small items: the first 16 key bytes as two big-endian
  // numbers (so that comparing them compares the bytes), the record and the
  // place of the whole key. Only runs whose first 16 bytes are equal are
  // then put in order by the rest of a longer key, and only when the rest
  // differs within the run.
  struct Item {
    uint64_t head0, head1;
    uint32_t record;
    uint32_t index;
  };
  const size_t n = Count();
  const size_t L = static_cast<size_t>(keyLength);
  std::vector<Item> items(n);
  for (size_t i = 0; i < n; ++i) {
    // Keys shorter than 16 bytes leave the rest of the head zero; all keys have the same length,
    // so these zeros never change the order.
    uint8_t head[16] = {};
    if (L >= 16) std::memcpy(head, keys.data() + i * L, 16);
    else std::memcpy(head, keys.data() + i * L, L);
    // index keeps the key's original position, so the full key can be found after items move.
    items[i] = {Get64BE(head), Get64BE(head + 8), records[i], static_cast<uint32_t>(i)};
  }
  auto sameHead = [](const Item& a, const Item& b) { return a.head0 == b.head0 && a.head1 == b.head1; };
  if (std::is_sorted(records.begin(), records.end())) {
    // Keys come in record order (as a pass over the rows gives them): a
    // stable radix sort on the head bytes, least significant first, leaves
    // equal heads in record order. Byte places where every key has the same
    // byte (the blanks after short values, shared prefixes) are skipped.
    // Byte `place` of a key is one byte of its item: the heads are kept as
    // numbers in the machine's (little-endian) order.
    auto byteAt = [](int place) { return place < 8 ? 7 - place : 8 + 15 - place; };
    // Only real key bytes get a place; with L below 16 the zero head bytes beyond L are the same
    // in every item.
    const int places = static_cast<int>(std::min<size_t>(L, 16));
    std::vector<std::array<uint32_t, 256>> counts(places);
    for (auto& c : counts) c.fill(0);
    // One pass counts every place at once, so the passes over single places need no counting of
    // their own.
    for (size_t i = 0; i < n; ++i) {
      const auto* key = reinterpret_cast<const uint8_t*>(keys.data() + i * L);
      for (int place = 0; place < places; ++place) ++counts[place][key[place]];
    }
    std::vector<Item> other(n);
    for (int place = places - 1; place >= 0; --place) {
      std::array<uint32_t, 256>& c = counts[place];
      // A place where one byte value has all n keys cannot reorder anything and is skipped; an
      // empty list skips every place.
      if (std::count(c.begin(), c.end(), static_cast<uint32_t>(n)) == 1 || n == 0) continue;
      // Counts become starting positions: bucket b starts after the keys of all smaller byte
      // values.
      uint32_t start = 0;
      for (uint32_t& bucket : c) {
        const uint32_t size = bucket;
        bucket = start;
        start += size;
      }
      // head0 and head1 are the first two members, so key byte 0, the most significant byte of
      // head0, is item byte 7 on a little-endian machine, and key byte 8 is item byte 15.
      const int at = byteAt(place);
      // Items are scattered in their current order into their buckets, which keeps equal bytes in
      // the order of the previous pass.
      for (const Item& it : items) other[c[reinterpret_cast<const uint8_t*>(&it)[at]]++] = it;
      items.swap(other);
    }
  } else {
    // Keys not in record order: an ordinary comparison sort on the head, then the record.
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
      if (a.head0 != b.head0) return a.head0 < b.head0;
      if (a.head1 != b.head1) return a.head1 < b.head1;
      return a.record < b.record;
    });
  }
  const char* base = keys.data();
  // Heads decide the order of keys up to 16 bytes; longer keys need the rest compared only inside
  // runs of equal heads.
  if (L > 16) {
    auto rest = [&](const Item& a) { return base + a.index * L + 16; };
    for (size_t from = 0; from < n;) {
      size_t to = from + 1;
      bool differs = false;
      // A run where every rest equals the first item's rest is already ordered by record, from
      // either sort, and is left alone.
      while (to < n && sameHead(items[from], items[to])) {
        differs = differs || std::memcmp(rest(items[from]), rest(items[to]), L - 16) != 0;
        ++to;
      }
      if (differs) {
        std::sort(items.begin() + static_cast<std::ptrdiff_t>(from), items.begin() + static_cast<std::ptrdiff_t>(to),
                  [&](const Item& a, const Item& b) {
                    const int c = std::memcmp(rest(a), rest(b), L - 16);
                    return c != 0 ? c < 0 : a.record < b.record;
                  });
      }
      from = to;
    }
  }
  std::string sortedKeys(n * L, '\0');
  std::vector<uint32_t> sortedRecords;
  sortedRecords.reserve(n);
  char* out = sortedKeys.data();
  for (size_t i = 0; i < n; ++i) {
    const char* key = base + items[i].index * L;
    // With unique, a key equal to the one before is dropped, so of equal keys only the lowest
    // record stays.
    if (unique && i > 0 && std::memcmp(key, base + items[i - 1].index * L, L) == 0) continue;
    std::memcpy(out, key, L);
    out += L;
    sortedRecords.push_back(items[i].record);
  }
  // Removes the room left by keys dropped as duplicates.
  sortedKeys.resize(static_cast<size_t>(out - sortedKeys.data()));
  keys = std::move(sortedKeys);
  records = std::move(sortedRecords);
}

// Stores the trailing pad count and the bytes shared with the previous entry of this page, which
// LeafSize and EncodePage use; entry 0 shares nothing.
void IndexNode::Measure(size_t i) {
  const char* key = keys.data() + i * static_cast<size_t>(keyLength);
  const int trail = TrailCount(key, keyLength, pad);
  trails[i] = static_cast<uint8_t>(trail);
  dups[i] = static_cast<uint8_t>(i == 0 ? 0 : DupCount(key - keyLength, key, keyLength, trail));
}

void IndexNode::Insert(size_t at, std::string_view key, uint32_t record, uint32_t child) {
  // Entries before at keep their bytes, so the leaf's last written image stays valid for them and
  // WriteNode re-encodes from here on.
  unchanged = std::min(unchanged, at);
  const auto pos = static_cast<std::ptrdiff_t>(at);
  keys.insert(at * static_cast<size_t>(keyLength), key.data(), static_cast<size_t>(keyLength));
  records.insert(records.begin() + pos, record);
  children.insert(children.begin() + pos, child);
  trails.insert(trails.begin() + pos, 0);
  dups.insert(dups.begin() + pos, 0);
  Measure(at);
  // The next entry's shared count was measured against a different key before, so it is measured
  // again.
  if (at + 1 < Count()) Measure(at + 1);
}

void IndexNode::Set(size_t at, std::string_view key, uint32_t record, uint32_t child) {
  unchanged = std::min(unchanged, at);
  keys.replace(at * static_cast<size_t>(keyLength), static_cast<size_t>(keyLength), key.data(),
               static_cast<size_t>(keyLength));
  records[at] = record;
  children[at] = child;
  Measure(at);
  if (at + 1 < Count()) Measure(at + 1);
}

void IndexNode::Erase(size_t at) {
  unchanged = std::min(unchanged, at);
  const auto pos = static_cast<std::ptrdiff_t>(at);
  keys.erase(at * static_cast<size_t>(keyLength), static_cast<size_t>(keyLength));
  records.erase(records.begin() + pos);
  children.erase(children.begin() + pos);
  trails.erase(trails.begin() + pos);
  dups.erase(dups.begin() + pos);
  // The entry that moved into at now follows a different key.
  if (at < Count()) Measure(at);
}

// Moves entries [from, Count()) to the end of to. The first moved entry now follows to's last key,
// or nothing when to was empty, so only it is measured again; the others keep their counts because
// their neighbours move with them.
void IndexNode::MoveTail(size_t from, IndexNode& to) {
  const size_t L = static_cast<size_t>(keyLength);
  const size_t first = to.Count();
  unchanged = std::min(unchanged, from);
  to.unchanged = std::min(to.unchanged, first);
  const auto pos = static_cast<std::ptrdiff_t>(from);
  to.keys.append(keys, from * L, std::string::npos);
  to.records.insert(to.records.end(), records.begin() + pos, records.end());
  to.children.insert(to.children.end(), children.begin() + pos, children.end());
  to.trails.insert(to.trails.end(), trails.begin() + pos, trails.end());
  to.dups.insert(to.dups.end(), dups.begin() + pos, dups.end());
  keys.resize(from * L);
  records.resize(from);
  children.resize(from);
  trails.resize(from);
  dups.resize(from);
  if (first < to.Count()) to.Measure(first);
}

// ---- The file ------------------------------------------------------------------

IndexFile::~IndexFile() { Close(); }

// Throws on every call, so code after a failed check never runs; the message starts with the
// file's name.
void IndexFile::Damaged(const std::string& what) const {
  throw IndexDamaged(path_.filename().string() + ": " + what);
}

void IndexFile::CreateEmpty(const std::filesystem::path& path) {
  // The buffer starts as zeros, so any field not set below is written as zero.
  uint8_t buf[3 * kPageSize] = {};
  // File header: the directory's tag header.
  PutLe32(buf, 1024);
  // With the root offset 1024 written at 0, the directory's root page follows the header, and its
  // keys are 10 bytes long.
  PutLe16(buf + 12, 10);
  buf[14] = 0xE0;
  buf[15] = 1;
  PutLe16(buf + 16, 1024);
  PutLe16(buf + 18, 512);
  // The FOR and key expression start and length words, at the places ReadTagHeader uses in tag
  // headers.
  PutLe16(buf + 504, 1);
  PutLe16(buf + 506, 1);
  PutLe16(buf + 508, 0);
  PutLe16(buf + 510, 1);
  // The directory starts as one empty page that is both root and leaf.
  IndexNode root;
  root.attributes = 3;
  root.keyLength = 10;
  root.left = root.right = kNoPage;
  EncodePage(ContentOf(root), buf + 1024);
  // O_TRUNC replaces any file already at path.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw IndexDamaged(path.filename().string() + ": cannot be created: " + std::strerror(errno));
  ssize_t w = ::pwrite(fd, buf, sizeof buf, 0);
  // errno is saved before close, which may change it.
  int err = errno;
  ::close(fd);
  if (w != static_cast<ssize_t>(sizeof buf))
    throw IndexDamaged(path.filename().string() + ": cannot be written: " + std::strerror(err));
}

void IndexFile::Open(const std::filesystem::path& path, bool writable) {
  // Close first drops any file already open, with its tags and cached pages.
  Close();
  path_ = path;
  writable_ = writable;
  fd_ = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd_ < 0) Damaged(std::string("cannot be opened: ") + std::strerror(errno));
  // A file whose header or tags are bad is closed again, so a failed Open leaves nothing open.
  try {
    ReadHeaderAndTags();
  } catch (...) {
    Close();
    throw;
  }
}

// Only the descriptor and the state in memory are reset; an update mark written by BeginUpdate
// stays in the file.
void IndexFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  tags_.clear();
  nodes_.clear();
  updateDepth_ = 0;
}

// The tags stay; pages are read again on their next use.
void IndexFile::DropCaches() { nodes_.clear(); }

void IndexFile::ReadRaw(uint32_t offset, uint8_t* page) {
  // Offset 0 is the file header and is never a page; fileSize_ counts whole pages only.
  if (offset % kPageSize != 0 || offset == 0 || static_cast<uint64_t>(offset) + kPageSize > fileSize_)
    Damaged("an index page points outside the file (offset " + std::to_string(offset) + ")");
  ssize_t r = ::pread(fd_, page, kPageSize, offset);
  if (r != static_cast<ssize_t>(kPageSize)) Damaged("a page cannot be read");
}

void IndexFile::WriteRaw(uint32_t offset, const uint8_t* data, size_t size) {
  if (!writable_) Damaged("is open for reading only");
  size_t done = 0;
  while (done < size) {
    // Writes at absolute offsets, going on after partial writes and retrying after EINTR.
    ssize_t w = ::pwrite(fd_, data + done, size - done, offset + done);
    if (w <= 0) {
      if (w < 0 && errno == EINTR) continue;
      Damaged(std::string("cannot be written: ") + std::strerror(errno));
    }
    done += static_cast<size_t>(w);
  }
  // Writes past the end grow the known size, which ReadRaw checks against.
  fileSize_ = std::max<uint64_t>(fileSize_, offset + size);
}

void IndexFile::ReadHeaderAndTags() {
  struct stat st;
  if (::fstat(fd_, &st) != 0) Damaged("cannot be examined");
  // A partial page at the end of the file is ignored.
  fileSize_ = static_cast<uint64_t>(st.st_size) / kPageSize * kPageSize;
  if (fileSize_ < 3 * kPageSize) Damaged("is too short to be an index file");
  uint8_t h[kPageSize];
  if (::pread(fd_, h, kPageSize, 0) != static_cast<ssize_t>(kPageSize)) Damaged("header cannot be read");
  directoryRoot_ = Le32(h);
  freeHead_ = Le32(h + 4);
  // The free list uses 0 for empty, and kNoPage in the file is read as the same.
  if (freeHead_ == kNoPage) freeHead_ = 0;
  // Big-endian, unlike the other header fields; BumpCounter writes it the same way.
  counter_ = Be32(h + 8);
  interrupted_ = std::memcmp(h + kUpdateMarkOffset, kUpdateMark, 4) == 0;
  // Directory keys are tag names of 10 bytes.
  if (Le16(h + 12) != 10) Damaged("the tag directory has a bad key length");
  if (directoryRoot_ < 1024) Damaged("the tag directory's root points into the header");
  tags_.clear();
  nodes_.clear();
  // Walk the directory leaves left to right.
  uint32_t off = directoryRoot_;
  // The descent follows leftmost children to the first directory leaf; guard allows one step per
  // page in the file before it counts as a loop.
  size_t guard = fileSize_ / kPageSize + 1;
  for (;;) {
    const IndexNode& n = Node(off, 10, ' ');
    if (n.IsLeaf()) break;
    if (n.Count() == 0) Damaged("an interior directory page is empty");
    off = n.children.front();
    if (--guard == 0) Damaged("the tag directory loops");
  }
  std::set<uint32_t> seen;
  // Then right links lead through every directory leaf, and seen catches a chain that comes back
  // to a page.
  while (off != kNoPage) {
    if (!seen.insert(off).second) Damaged("the tag directory loops");
    const IndexNode n = Node(off, 10, ' ');
    for (size_t i = 0; i < n.Count(); ++i) {
      // Each directory entry's record is the offset of that tag's header; trailing blanks and NULs
      // end the name.
      std::string name(n.Key(i));
      while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
      if (name.empty()) Damaged("a tag has no name");
      tags_.push_back(ReadTagHeader(n.records[i], name));
    }
    off = n.right;
  }
  // tags_ ends up in header-offset order, not name order, and the tag numbers passed to Insert,
  // Seek and the others index this order.
  std::sort(tags_.begin(), tags_.end(),
            [](const IndexTag& a, const IndexTag& b) { return a.headerOffset < b.headerOffset; });
  for (size_t i = 1; i < tags_.size(); ++i)
    if (tags_[i].headerOffset == tags_[i - 1].headerOffset) Damaged("two tags share one header");
}

IndexTag IndexFile::ReadTagHeader(uint32_t offset, const std::string& name) {
  // A tag header is 1024 bytes: root at 0, key length at 12, options at 14, descending flag at
  // 502, and its expressions in the pool at 512.
  if (offset % kPageSize != 0 || offset < 1024 || static_cast<uint64_t>(offset) + 1024 > fileSize_)
    Damaged("tag " + name + " has its header outside the file");
  uint8_t h[1024];
  if (::pread(fd_, h, 1024, offset) != 1024) Damaged("tag " + name + ": header cannot be read");
  IndexTag t;
  t.name = name;
  t.headerOffset = offset;
  t.root = Le32(h);
  t.keyLength = Le16(h + 12);
  t.options = h[14];
  t.descending = Le16(h + 502) != 0;
  if (t.keyLength < 1 || t.keyLength > 240) Damaged("tag " + name + " has a bad key length");
  // Start and length lie within the 512-byte pool; the length counts a terminating NUL that must
  // be the pool's byte at start + len - 1. Example: start 0, length 5 requires h[516] to be NUL,
  // and the string read has at most four characters.
  auto str = [&](uint32_t start, uint32_t len, const char* what) {
    if (len < 1 || start + len > 512 || h[512 + start + len - 1] != 0)
      Damaged("tag " + name + " has a bad " + what + " expression");
    return std::string(reinterpret_cast<const char*>(h + 512 + start));
  };
  t.keyExpression = str(Le16(h + 508), Le16(h + 510), "key");
  // A FOR expression may be empty (length 1, just the NUL); the key expression may not.
  t.forExpression = str(Le16(h + 504), Le16(h + 506), "FOR");
  if (t.keyExpression.empty()) Damaged("tag " + name + " has no key expression");
  // The root must be a page-aligned offset past the header and inside the file.
  if (t.root % kPageSize != 0 || t.root < 1024 || static_cast<uint64_t>(t.root) + kPageSize > fileSize_)
    Damaged("tag " + name + ": its root page points outside the file");
  return t;
}

const IndexNode& IndexFile::Node(uint32_t offset, int keyLength, char pad) {
  return CachedNode(offset, keyLength, pad);
}

IndexNode& IndexFile::CachedNode(uint32_t offset, int keyLength, char pad) {
  auto it = nodes_.find(offset);
  // A cached page is reused only when it was read with the same key length and pad; otherwise it
  // is decoded again and the entry replaced.
  if (it != nodes_.end() && it->second.keyLength == keyLength && it->second.pad == pad) return it->second;
  // Eight spare zero bytes, because the last leaf entry is loaded as a whole word that may reach
  // past the page.
  uint8_t p[kPageSize + 8] = {};  // leaf entries are read eight bytes at a time
  ReadRaw(offset, p);
  IndexNode n;
  n.offset = offset;
  n.keyLength = keyLength;
  n.pad = pad;
  n.attributes = Le16(p);
  const size_t count = Le16(p + 2);
  n.left = Le32(p + 4);
  n.right = Le32(p + 8);
  if (n.attributes > 3) Damaged("page " + std::to_string(offset) + " has bad attributes");
  // A link is kNoPage or a page-aligned offset past the header and inside the file.
  auto checkLink = [&](uint32_t link) {
    if (link != kNoPage && (link % kPageSize != 0 || link < 1024 || link + kPageSize > fileSize_))
      Damaged("page " + std::to_string(offset) + " links outside the file");
  };
  checkLink(n.left);
  checkLink(n.right);
  const size_t L = static_cast<size_t>(keyLength);
  // Room for a few more keys, so that the next inserts do not move them.
  const size_t room = count + 4;
  n.keys.reserve(room * L);
  n.records.reserve(room);
  n.children.reserve(room);
  n.trails.reserve(room);
  n.dups.reserve(room);
  if (!n.IsLeaf()) {
    // The entries of an interior page, key length plus eight bytes each, must fit within the page.
    if (kInteriorHeader + count * (L + 8) > kPageSize)
      Damaged("page " + std::to_string(offset) + " holds too many keys");
    n.keys.resize(count * L);
    n.records.resize(count);
    n.children.resize(count);
    n.trails.resize(count);
    n.dups.resize(count);
    const uint8_t* q = p + kInteriorHeader;
    for (size_t i = 0; i < count; ++i) {
      std::memcpy(n.keys.data() + i * L, q, L);
      n.records[i] = Be32(q + L);
      n.children[i] = Be32(q + L + 4);
      if (n.children[i] % kPageSize != 0 || n.children[i] < 1024 || n.children[i] + kPageSize > fileSize_)
        Damaged("page " + std::to_string(offset) + " points outside the file");
      q += L + 8;
    }
  } else {
    const int rb = p[20], db = p[21], tb = p[22], bytes = p[23];
    // An empty leaf's layout bytes are not checked; otherwise the entry must be 1 to 8 bytes, the
    // fields must fit 64 bits, the record must have 1 to 32 bits, and all entries must fit the
    // page.
    if (count > 0 && (bytes < 1 || bytes > 8 || rb + db + tb > 64 || rb < 1 || rb > 32 ||
                      kLeafHeader + count * bytes > kPageSize))
      Damaged("leaf page " + std::to_string(offset) + " has a bad layout");
    const uint64_t recMask = rb >= 64 ? ~uint64_t{0} : ((uint64_t{1} << rb) - 1);
    const uint64_t dupMask = (uint64_t{1} << db) - 1, trailMask = (uint64_t{1} << tb) - 1;
    size_t pos = kPageSize;
    const size_t floor = kLeafHeader + count * bytes;
    n.keys.resize(count * L);
    n.records.resize(count);
    n.children.assign(count, 0);
    n.trails.resize(count);
    n.dups.resize(count);
    for (size_t i = 0; i < count; ++i) {
      uint64_t v;
      std::memcpy(&v, p + kLeafHeader + i * bytes, 8);
      // Bytes past this entry's width belong to the next entry and are masked off.
      if (bytes < 8) v &= (uint64_t{1} << (8 * bytes)) - 1;
      n.records[i] = static_cast<uint32_t>(v & recMask);
      const size_t dup = static_cast<size_t>((v >> rb) & dupMask);
      const size_t trail = static_cast<size_t>((v >> (rb + db)) & trailMask);
      // Shared plus trailing bytes may not exceed the key, and the first entry cannot share.
      if (dup + trail > L || (i == 0 && dup > 0))
        Damaged("leaf page " + std::to_string(offset) + " has a bad key entry");
      // Fresh bytes come from the end of the page downward in entry order, the way EncodePage
      // writes them.
      const size_t fresh = L - dup - trail;
      if (pos < floor + fresh) Damaged("leaf page " + std::to_string(offset) + " has overlapping keys");
      pos -= fresh;
      char* key = n.keys.data() + i * L;
      auto* bytes = reinterpret_cast<uint8_t*>(key);
      // The shared bytes are the start of the key before, right in front.
      CopyFragment(bytes, key - L, dup);
      // The fresh bytes follow the shared ones.
      CopyFragment(bytes + dup, reinterpret_cast<const char*>(p + pos), fresh);
      // Trailing bytes the writer left out come back as the tag's pad, so every key is held at
      // full length.
      FillFragment(bytes + dup + fresh, pad, trail);
      // Another writer may have shared or cut fewer bytes than this engine
      // would: both counts are taken as far as they go.
      size_t allTrail = trail;
      while (allTrail < L && key[L - 1 - allTrail] == pad) ++allTrail;
      // The result matches what Measure gives, every trailing pad byte and the longest shared
      // prefix up to what the pads leave, so LeafSize and later encodes use the fullest
      // compression.
      size_t allDup = std::min(dup, L - allTrail);
      if (i > 0)
        while (allDup < L - allTrail && (key - L)[allDup] == key[allDup]) ++allDup;
      n.trails[i] = static_cast<uint8_t>(allTrail);
      n.dups[i] = static_cast<uint8_t>(allDup);
    }
  }
  // Interior pages store whole keys, but their counts are filled too, so every node has all its
  // vectors set.
  if (!n.IsLeaf())
    for (size_t i = 0; i < count; ++i) n.Measure(i);
  // Replaces any entry for this offset decoded with another key length or pad. A freshly read node
  // has no image, so its first WriteNode encodes the whole page.
  auto [ins, ok] = nodes_.insert_or_assign(offset, std::move(n));
  (void)ok;
  return ins->second;
}

void IndexFile::WriteNode(IndexNode& node) {
  PageContent c = ContentOf(node);
  // Interior pages are encoded whole into a local page every time.
  if (!node.IsLeaf()) {
    uint8_t p[kPageSize];
    if (!EncodePage(c, p)) Damaged("page " + std::to_string(node.offset) + " overflows");
    WriteRaw(node.offset, p, kPageSize);
    return;
  }
  // A leaf carries on from the page it last wrote when the entry width
  // is the same.
  uint32_t maxRec = 0;
  for (uint32_t r : node.records) maxRec = std::max(maxRec, r);
  const int entryBytes = LayoutFor(node.keyLength, maxRec).bytes;
  // The image is reused only when it is a whole page with the same entry width; a different width
  // moves every entry, so the image is rebuilt from entry 0.
  if (node.image.size() != kPageSize || node.imageEntryBytes != entryBytes) {
    node.image.assign(kPageSize, 0);
    node.unchanged = 0;
  }
  node.keyPos.resize(node.Count());
  c.unchanged = std::min(node.unchanged, node.Count());
  c.keyPos = node.keyPos.data();
  // A failed encode may have half written the image, so the image is dropped and the next write
  // starts fresh.
  if (!EncodePage(c, node.image.data())) {
    node.image.clear();
    node.unchanged = 0;
    Damaged("page " + std::to_string(node.offset) + " overflows");
  }
  node.imageEntryBytes = entryBytes;
  // The image now matches all entries; Insert, Set, Erase and MoveTail later lower this to the
  // first entry they touch.
  node.unchanged = node.Count();
  WriteRaw(node.offset, node.image.data(), kPageSize);
}

uint32_t IndexFile::AllocatePage() {
  uint32_t off;
  // A listed free page is taken first: its first four bytes link to the next free page, which
  // becomes the head at header offset 4.
  if (freeHead_ != 0) {
    off = freeHead_;
    uint8_t p[kPageSize];
    ReadRaw(off, p);
    freeHead_ = Le32(p);
    if (freeHead_ == kNoPage) freeHead_ = 0;
    uint8_t f[4];
    PutLe32(f, freeHead_);
    WriteRaw(4, f, 4);
  } else {
    // Otherwise the file grows by one zero page.
    off = static_cast<uint32_t>(fileSize_);
    uint8_t zero[kPageSize] = {};
    WriteRaw(off, zero, kPageSize);
  }
  // A page freed earlier may still be cached with its old content.
  nodes_.erase(off);
  return off;
}

void IndexFile::FreePage(uint32_t offset) {
  // A freed page is zeroed except for its link to the previous head.
  uint8_t p[kPageSize] = {};
  PutLe32(p, freeHead_);
  WriteRaw(offset, p, kPageSize);
  freeHead_ = offset;
  uint8_t f[4];
  PutLe32(f, freeHead_);
  WriteRaw(4, f, 4);
  nodes_.erase(offset);
}

int IndexFile::ReserveForInserts() {
  if (!writable_) Damaged("is open for reading only");
  // Counts the pages the worst insert into each tag may allocate: a split at each non-root level
  // takes one page and a root split takes two, so a tree of `levels` levels needs levels + 1.
  // Example: a root over leaves (2 levels) needs 3.
  size_t need = 0;
  for (const IndexTag& t : tags_) {
    size_t levels = 1;
    // The height is measured down the leftmost children; an empty interior root ends the walk.
    for (uint32_t off = t.root;; ++levels) {
      const IndexNode& n = Node(off, t.keyLength, t.pad);
      if (n.IsLeaf() || n.Count() == 0) break;
      if (levels > 64) Damaged("the tree of tag " + t.name + " loops");
      off = n.children.front();
    }
    need += levels + 1;
  }
  size_t have = 0;
  // The free list is walked only as far as need, reading each page's link.
  for (uint32_t off = freeHead_; off != 0 && off != kNoPage && have < need; ++have) {
    uint8_t p[kPageSize];
    ReadRaw(off, p);
    off = Le32(p);
  }
  if (have >= need) return 0;
  // New pages chained in front of the list, written before the header
  // points at them.
  const size_t add = need - have;
  // The new pages follow the current end; each links to the next, and the last links to the old
  // head, so the old free pages stay on the list behind them.
  const uint32_t first = static_cast<uint32_t>(fileSize_);
  std::vector<uint8_t> pages(add * kPageSize, 0);
  for (size_t i = 0; i < add; ++i) {
    const uint32_t next = i + 1 < add ? first + static_cast<uint32_t>((i + 1) * kPageSize) : freeHead_;
    PutLe32(pages.data() + i * kPageSize, next);
  }
  size_t done = 0;
  // Written with pwrite directly rather than WriteRaw, so a failure comes back as an error number
  // instead of an exception.
  while (done < pages.size()) {
    const ssize_t w = ::pwrite(fd_, pages.data() + done, pages.size() - done, first + done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // A write of zero bytes is reported as no space left.
      const int err = w < 0 ? errno : ENOSPC;
      // What did fit is cut off again: the file keeps its length.
      [[maybe_unused]] const int cut = ::ftruncate(fd_, static_cast<off_t>(fileSize_));
      return err;
    }
    done += static_cast<size_t>(w);
  }
  // The size, the head and the header change only after every page is written.
  fileSize_ += pages.size();
  freeHead_ = first;
  uint8_t f[4];
  PutLe32(f, freeHead_);
  WriteRaw(4, f, 4);
  // 0 means enough free pages are now listed.
  return 0;
}

void IndexFile::BeginUpdate() {
  // Calls nest: only the outermost one writes the mark, and only then, when shared_ is set, is the
  // counter bumped so that RefreshIfChanged elsewhere sees a change.
  if (updateDepth_++ == 0) {
    WriteRaw(kUpdateMarkOffset, kUpdateMark, 4);
    if (shared_) BumpCounter();
  }
}

void IndexFile::EndUpdate() {
  // Unmatched EndUpdate calls do nothing; the mark is cleared only when the outermost update ends.
  if (updateDepth_ > 0 && --updateDepth_ == 0) {
    uint8_t zero[4] = {};
    WriteRaw(kUpdateMarkOffset, zero, 4);
  }
}

void IndexFile::BumpCounter() {
  // Stored big-endian at header offset 8, where RefreshIfChanged and ReadHeaderAndTags read it.
  ++counter_;
  uint8_t c[4];
  PutBe32(c, counter_);
  WriteRaw(8, c, 4);
}

bool IndexFile::RefreshIfChanged() {
  uint8_t h[16];
  struct stat st;
  // Only the first 16 bytes are read: the directory root at 0 and the counter at 8.
  if (::pread(fd_, h, 16, 0) != 16 || ::fstat(fd_, &st) != 0) Damaged("header cannot be read");
  uint64_t size = static_cast<uint64_t>(st.st_size) / kPageSize * kPageSize;
  // An unchanged counter, page-rounded size and directory root mean nothing to reload; any
  // difference rereads the header and tags, which also empties the page cache.
  if (Be32(h + 8) == counter_ && size == fileSize_ && Le32(h) == directoryRoot_) return false;
  ReadHeaderAndTags();
  return true;
}

// ---- Tree maintenance ----------------------------------------------------------
//
// Changes work on the cached pages in place and write each changed page at
// once. A failure half way leaves the cache ahead of the file, so the cache
// is dropped before the failure goes on (the table then sets the file
// aside or reports it).

std::vector<IndexFile::Step> IndexFile::PathTo(uint32_t root, int keyLength, char pad,
                                               std::string_view key, uint32_t record) {
  // Each step is a page and an entry index in it; the last step is a leaf and its lower-bound
  // index, where an insert goes and where an existing entry is found.
  std::vector<Step> path;
  uint32_t off = root;
  for (;;) {
    // A page met twice on the way down, or more than 64 levels, counts as a loop.
    for (const Step& s : path)
      if (s.offset == off) Damaged("the tree loops");
    if (path.size() > 64) Damaged("the tree loops");
    const IndexNode& n = Node(off, keyLength, pad);
    size_t i = LowerBound(n, key, record);
    if (n.IsLeaf()) {
      path.push_back({off, i});
      return path;
    }
    if (n.Count() == 0) Damaged("interior page " + std::to_string(off) + " is empty");
    // The entry over a page is the last key of that page: the first entry
    // not below the key leads to it (the last one for keys beyond all).
    if (i == n.Count()) i = n.Count() - 1;
    path.push_back({off, i});
    off = n.children[i];
  }
}

void IndexFile::FixParentKeys(std::vector<Step>& path, size_t level, int keyLength, char pad) {
  // Walks up from level, rewriting each parent entry whose key, record or child differs from the
  // page's last entry; it stops at the first parent that already matches, since nothing above it
  // can then have changed.
  for (size_t l = level; l > 0; --l) {
    const IndexNode& node = CachedNode(path[l].offset, keyLength, pad);
    IndexNode& parent = CachedNode(path[l - 1].offset, keyLength, pad);
    const size_t pidx = path[l - 1].index;
    // An emptied page, or a parent index past the parent's end, ends the walk.
    if (node.Count() == 0 || pidx >= parent.Count()) return;
    const size_t last = node.Count() - 1;
    if (parent.Key(pidx) == node.Key(last) && parent.records[pidx] == node.records[last] &&
        parent.children[pidx] == node.offset)
      return;
    parent.Set(pidx, node.Key(last), node.records[last], node.offset);
    WriteNode(parent);
  }
}

void IndexFile::StoreAfterInsert(std::vector<Step>& path, size_t level, int keyLength, char pad) {
  IndexNode& node = CachedNode(path[level].offset, keyLength, pad);
  // The first step must be a page marked as root.
  if (level == 0 && !node.IsRoot()) Damaged("the root page " + std::to_string(node.offset) + " is not marked as root");
  // A page that still fits is written, and only the keys above it may need fixing.
  if (Fits(node, 0, node.Count())) {
    WriteNode(node);
    FixParentKeys(path, level, keyLength, pad);
    return;
  }
  // Split point: the middle, moved so that both halves fit.
  const size_t n = node.Count();
  size_t mid = n / 2;
  auto fitsSplit = [&](size_t m) { return Fits(node, 0, m) && Fits(node, m, n); };
  // Tries mid + 1, mid - 1, mid + 2, mid - 2 and so on, and takes the first split whose two halves
  // each fit; if none does, mid stays and the write of a half that does not fit throws.
  if (!fitsSplit(mid)) {
    for (size_t d = 1; d < n; ++d) {
      if (mid + d < n && fitsSplit(mid + d)) {
        mid += d;
        break;
      }
      if (mid > d && fitsSplit(mid - d)) {
        mid -= d;
        break;
      }
    }
  }
  const uint16_t kind = node.IsLeaf() ? 2 : 0;
  if (node.IsRoot()) {
    // The root keeps its offset: its halves move to two new pages.
    const uint32_t aOffset = AllocatePage();
    const uint32_t bOffset = AllocatePage();
    IndexNode a, b;
    a.offset = aOffset;
    b.offset = bOffset;
    a.attributes = b.attributes = kind;
    a.keyLength = b.keyLength = keyLength;
    a.pad = b.pad = pad;
    // The tail goes to b first, and moving from 0 then gives a everything left; keeping the root's
    // offset means the tag's root offset stays as it is.
    node.MoveTail(mid, b);
    node.MoveTail(0, a);
    a.left = kNoPage;
    a.right = bOffset;
    b.left = aOffset;
    b.right = kNoPage;
    WriteNode(a);
    WriteNode(b);
    // The root becomes an interior root whose two entries are the last key and record of each
    // half.
    node.attributes = 1;
    node.left = node.right = kNoPage;
    node.Insert(0, a.Key(a.Count() - 1), a.records.back(), aOffset);
    node.Insert(1, b.Key(b.Count() - 1), b.records.back(), bOffset);
    WriteNode(node);
    // The halves enter the cache only after they are written; AllocatePage removed any old entries
    // for their offsets.
    nodes_[aOffset] = std::move(a);
    nodes_[bOffset] = std::move(b);
    return;
  }
  IndexNode r;
  // Non-root split: the tail moves to a new right sibling, linked between this page and its old
  // right neighbour.
  r.offset = AllocatePage();
  r.attributes = kind;
  r.keyLength = keyLength;
  r.pad = pad;
  node.MoveTail(mid, r);
  r.left = node.offset;
  r.right = node.right;
  if (node.right != kNoPage) {
    IndexNode& next = CachedNode(node.right, keyLength, pad);
    next.left = r.offset;
    WriteNode(next);
  }
  node.right = r.offset;
  // The neighbour, the new page and this page are all written before the parent changes.
  WriteNode(r);
  WriteNode(node);
  // The parent's entry for this page takes its new last key and a new entry for r follows it; the
  // recursive call writes the parent or splits it in turn.
  IndexNode& parent = CachedNode(path[level - 1].offset, keyLength, pad);
  const size_t pidx = path[level - 1].index;
  if (pidx >= parent.Count()) Damaged("page " + std::to_string(parent.offset) + " lost an entry");
  parent.Set(pidx, node.Key(node.Count() - 1), node.records.back(), node.offset);
  parent.Insert(pidx + 1, r.Key(r.Count() - 1), r.records.back(), r.offset);
  const uint32_t rOffset = r.offset;
  nodes_[rOffset] = std::move(r);
  StoreAfterInsert(path, level - 1, keyLength, pad);
}

void IndexFile::StoreAfterRemove(std::vector<Step>& path, size_t level, int keyLength, char pad) {
  IndexNode& node = CachedNode(path[level].offset, keyLength, pad);
  if (level == 0 && !node.IsRoot()) Damaged("the root page " + std::to_string(node.offset) + " is not marked as root");
  // An emptied non-root page leaves the tree: its neighbours are linked past it, it is freed, and
  // its parent entry is erased, which may empty or shrink the parent in turn.
  if (node.Count() == 0 && !node.IsRoot()) {
    if (node.left != kNoPage) {
      IndexNode& l = CachedNode(node.left, keyLength, pad);
      l.right = node.right;
      WriteNode(l);
    }
    if (node.right != kNoPage) {
      IndexNode& r = CachedNode(node.right, keyLength, pad);
      r.left = node.left;
      WriteNode(r);
    }
    FreePage(node.offset);
    IndexNode& parent = CachedNode(path[level - 1].offset, keyLength, pad);
    if (path[level - 1].index >= parent.Count()) Damaged("page " + std::to_string(parent.offset) + " lost an entry");
    parent.Erase(path[level - 1].index);
    StoreAfterRemove(path, level - 1, keyLength, pad);
    return;
  }
  if (node.IsRoot()) {
    // An emptied root becomes an empty root leaf, so the tree is one empty page again.
    if (node.Count() == 0) node.attributes = 3;
    WriteNode(node);
    // A root with one child takes over the child's content.
    while (!node.IsLeaf() && node.Count() == 1) {
      const uint32_t childOffset = node.children[0];
      if (childOffset == node.offset) Damaged("the tree loops");
      // Taken by value, because FreePage below erases the child's cache entry.
      IndexNode child = CachedNode(childOffset, keyLength, pad);
      node.keys = std::move(child.keys);
      node.records = std::move(child.records);
      node.children = std::move(child.children);
      node.trails = std::move(child.trails);
      node.dups = std::move(child.dups);
      node.unchanged = 0;
      // The leaf bit comes from the child and bit value 1 keeps the root mark; the root keeps its
      // offset and its kNoPage sibling links.
      node.attributes = static_cast<uint16_t>(child.attributes | 1);
      FreePage(childOffset);
      WriteNode(node);
    }
    return;
  }
  IndexNode& parent = CachedNode(path[level - 1].offset, keyLength, pad);
  const size_t pidx = path[level - 1].index;
  if (pidx >= parent.Count()) Damaged("page " + std::to_string(parent.offset) + " lost an entry");
  // Only an underfull page looks for a merge; otherwise, or when no merge fits, the page is
  // written and the keys above are fixed.
  if (Underfull(node)) {
    // Merge with a neighbour under the same parent when both fit one page.
    auto fitsMerged = [&](const IndexNode& a, const IndexNode& b) {
      // Tried on copies, so the cached pages change only when the merge fits.
      IndexNode both = a;
      IndexNode rest = b;
      rest.MoveTail(0, both);
      return Fits(both, 0, both.Count());
    };
    // Moves gone's entries to the end of keep and links keep to gone's right neighbour; the parent
    // keeps one entry for keep with its new last key and is then checked in turn.
    auto merge = [&](IndexNode& keep, IndexNode& gone, size_t keepIdx) {
      gone.MoveTail(0, keep);
      keep.right = gone.right;
      if (gone.right != kNoPage) {
        IndexNode& after = CachedNode(gone.right, keyLength, pad);
        after.left = keep.offset;
        WriteNode(after);
      }
      const uint32_t goneOffset = gone.offset;
      WriteNode(keep);
      parent.Set(keepIdx, keep.Key(keep.Count() - 1), keep.records.back(), keep.offset);
      parent.Erase(keepIdx + 1);
      FreePage(goneOffset);
      StoreAfterRemove(path, level - 1, keyLength, pad);
    };
    // The right neighbour is tried first; an entry naming this same page is not taken as a
    // neighbour.
    if (pidx + 1 < parent.Count() && parent.children[pidx + 1] != node.offset) {
      IndexNode& right = CachedNode(parent.children[pidx + 1], keyLength, pad);
      if (fitsMerged(node, right)) {
        merge(node, right, pidx);
        return;
      }
    }
    // Merging with the left neighbour keeps the left page and frees this one.
    if (pidx > 0 && parent.children[pidx - 1] != node.offset) {
      IndexNode& left = CachedNode(parent.children[pidx - 1], keyLength, pad);
      if (fitsMerged(left, node)) {
        merge(left, node, pidx - 1);
        return;
      }
    }
  }
  WriteNode(node);
  FixParentKeys(path, level, keyLength, pad);
}

template <class Change>
auto IndexFile::ChangeAt(uint32_t root, int keyLength, char pad, std::string_view key, uint32_t record,
                         Change change) {
  // room holds a padded or cut copy of the key and lives as long as key is used.
  std::string room;
  key = Fitted(key, keyLength, pad, room);
  try {
    auto path = PathTo(root, keyLength, pad, key, record);
    // change gets the path, the cached leaf it ends in and the key fitted to keyLength; its result
    // is ChangeAt's result.
    return change(path, CachedNode(path.back().offset, keyLength, pad), key);
  } catch (...) {
    DropCaches();
    throw;
  }
}

void IndexFile::InsertInto(uint32_t root, int keyLength, char pad, std::string_view key, uint32_t record) {
  // Leaves have no children, so 0 is stored as the child.
  ChangeAt(root, keyLength, pad, key, record, [&](std::vector<Step>& path, IndexNode& leaf, std::string_view k) {
    leaf.Insert(path.back().index, k, record, 0);
    StoreAfterInsert(path, path.size() - 1, keyLength, pad);
  });
}

bool IndexFile::RemoveFrom(uint32_t root, int keyLength, char pad, std::string_view key, uint32_t record) {
  return ChangeAt(root, keyLength, pad, key, record, [&](std::vector<Step>& path, IndexNode& leaf, std::string_view k) {
    const size_t idx = path.back().index;
    // False, with nothing changed, when the entry at the lower bound is not exactly this key and
    // record; PathTo leads to the only leaf whose range can hold it.
    if (idx >= leaf.Count() || leaf.Key(idx) != k || leaf.records[idx] != record) return false;
    leaf.Erase(idx);
    StoreAfterRemove(path, path.size() - 1, keyLength, pad);
    return true;
  });
}

void IndexFile::Insert(size_t tag, std::string_view key, uint32_t record) {
  // tag indexes tags_, which is kept in header-offset order.
  const IndexTag& t = tags_[tag];
  InsertInto(t.root, t.keyLength, t.pad, key, record);
}

bool IndexFile::Remove(size_t tag, std::string_view key, uint32_t record) {
  const IndexTag& t = tags_[tag];
  return RemoveFrom(t.root, t.keyLength, t.pad, key, record);
}

bool IndexFile::ContainsKey(size_t tag, std::string_view key) {
  std::string room;
  key = Fitted(key, tags_[tag].keyLength, tags_[tag].pad, room);
  // Record 0 is the smallest, so the cursor stops at the first entry of this key whatever its
  // record; only the key bytes are compared.
  IndexCursor c = Seek(tag, key, 0);
  return c.Valid() && At(tag, c).key == key;
}

void IndexFile::AddTag(IndexTag tag, const KeyList& sorted, uint32_t recordCount) {
  const int L = tag.keyLength;
  const size_t Lz = static_cast<size_t>(L);
  const char pad = tag.pad;
  if (sorted.keyLength != L) Damaged("tag " + tag.name + ": keys of the wrong length");
  // The entry width allows records up to recordCount as well as those in the list.
  uint32_t maxRec = recordCount;
  for (uint32_t r : sorted.records) maxRec = std::max(maxRec, r);
  const LeafLayout lay = LayoutFor(L, maxRec);
  // Leaves are filled as full as the entry width of the whole tag allows;
  // each leaf is then written with the entry width its own records need.
  std::vector<size_t> starts{0};
  // starts holds the index of each leaf's first key.
  std::vector<uint8_t> trails(sorted.Count()), dups(sorted.Count());
  {
    size_t used = kLeafHeader;
    for (size_t i = 0; i < sorted.Count(); ++i) {
      const char* key = sorted.keys.data() + i * Lz;
      const int trail = TrailCount(key, L, pad);
      const int dup = i > 0 ? DupCount(key - Lz, key, L, trail) : 0;
      trails[i] = static_cast<uint8_t>(trail);
      dups[i] = static_cast<uint8_t>(dup);
      // A key costs an entry plus its fresh bytes; the first key of a new leaf is charged without
      // a shared prefix.
      size_t add = lay.bytes + static_cast<size_t>(L - dup - trail);
      // i > starts.back() keeps at least one key in every leaf.
      if (i > starts.back() && used + add > kPageSize) {
        starts.push_back(i);
        used = kLeafHeader;
        add = lay.bytes + static_cast<size_t>(L - trail);
      }
      used += add;
    }
  }
  // Every page of the new tree and its header go to the end of the file in
  // one write: leaves first, then each interior level, then the header.
  const uint32_t base = static_cast<uint32_t>(fileSize_);
  std::vector<uint8_t> out;
  // Offsets are base plus the bytes laid out so far, so every page's offset is known before
  // anything is written.
  auto nextOffset = [&]() { return base + static_cast<uint32_t>(out.size()); };
  // The level being written: its keys, records and (interior) children, and
  // where each of its pages starts.
  const char* keys = sorted.keys.data();
  const uint32_t* records = sorted.records.data();
  const uint32_t* children = nullptr;
  size_t total = sorted.Count();
  std::string upKeys;
  std::vector<uint32_t> upRecords, upChildren;
  bool leafLevel = true;
  for (;;) {
    // The pages of one level are consecutive and link to their neighbours; a level of one page is
    // the root.
    const size_t count = starts.size();
    const uint32_t first = nextOffset();
    out.resize(out.size() + count * kPageSize);
    std::string nextKeys;
    std::vector<uint32_t> nextRecords, nextChildren;
    for (size_t i = 0; i < count; ++i) {
      const size_t from = starts[i];
      const size_t to = i + 1 < count ? starts[i + 1] : total;
      const uint32_t offset = first + static_cast<uint32_t>(i * kPageSize);
      PageContent c;
      // An empty key list still makes one page: an empty root leaf.
      c.attributes = static_cast<uint16_t>((leafLevel ? 2 : 0) | (count == 1 ? 1 : 0));
      c.left = i > 0 ? offset - kPageSize : kNoPage;
      c.right = i + 1 < count ? offset + kPageSize : kNoPage;
      c.keyLength = L;
      c.count = to - from;
      c.keys = keys + from * Lz;
      c.records = records + from;
      c.children = children ? children + from : nullptr;
      if (leafLevel) {
        c.trails = trails.data() + from;
        c.dups = dups.data() + from;
      }
      // Each leaf gets the entry width its own records need; interior pages take only whole keys.
      if (!EncodePage(c, out.data() + (offset - base)))
        Damaged("tag " + tag.name + ": a page of the new tree overflows");
      if (to > from) {
        // Each page passes its last key, record and offset up as an entry of the next level.
        nextKeys.append(keys + (to - 1) * Lz, Lz);
        nextRecords.push_back(records[to - 1]);
        nextChildren.push_back(offset);
      }
    }
    if (count == 1) {
      tag.root = first;
      break;
    }
    upKeys = std::move(nextKeys);
    upRecords = std::move(nextRecords);
    upChildren = std::move(nextChildren);
    keys = upKeys.data();
    records = upRecords.data();
    children = upChildren.data();
    total = upRecords.size();
    const size_t cap = InteriorCapacity(L);
    starts.clear();
    // Interior levels are cut into pages of InteriorCapacity entries; with key length 10 that is
    // 27 per page.
    for (size_t i = 0; i < total; i += cap) starts.push_back(i);
    leafLevel = false;
  }
  // Tag header: two pages after the tree.
  tag.headerOffset = nextOffset();
  out.resize(out.size() + 1024);
  uint8_t* h = out.data() + (tag.headerOffset - base);
  PutLe32(h, tag.root);
  PutLe16(h + 12, static_cast<uint32_t>(L));
  h[14] = tag.options;
  h[15] = 1;
  PutLe16(h + 16, 1024);
  PutLe16(h + 18, 512);
  PutLe16(h + 502, tag.descending ? 1 : 0);
  // Both lengths count the terminating NUL: the key expression sits at pool offset 0 and the FOR
  // expression right after it, where ReadTagHeader looks for them.
  size_t klen = tag.keyExpression.size() + 1, flen = tag.forExpression.size() + 1;
  if (klen + flen > 512) Damaged("the expressions of tag " + tag.name + " are too long");
  std::memcpy(h + 512, tag.keyExpression.c_str(), klen);
  std::memcpy(h + 512 + klen, tag.forExpression.c_str(), flen);
  PutLe16(h + 504, static_cast<uint32_t>(klen));
  PutLe16(h + 506, static_cast<uint32_t>(flen));
  PutLe16(h + 508, 0);
  PutLe16(h + 510, static_cast<uint32_t>(klen));
  // One write puts the whole tree and header at the end of the file; only then is the tag entered
  // in the directory.
  WriteRaw(base, out.data(), out.size());
  std::string dirKey = tag.name;
  // Directory keys are exactly 10 bytes: shorter names are padded with blanks, longer ones cut.
  dirKey.resize(10, ' ');
  InsertInto(directoryRoot_, 10, ' ', dirKey, tag.headerOffset);
  // Its header lies past every existing page, so tags_ stays in header-offset order.
  tags_.push_back(std::move(tag));
}

// ---- Reading ---------------------------------------------------------------------

IndexCursor IndexFile::First(size_t tag) {
  // Descends by first children to the leftmost leaf; an empty leaf with a right neighbour goes on
  // with Next from index -1, which skips empty leaves.
  const IndexTag& t = tags_[tag];
  uint32_t off = t.root;
  for (size_t guard = 0;; ++guard) {
    const IndexNode& n = Node(off, t.keyLength, t.pad);
    if (n.IsLeaf()) {
      if (n.Count() > 0) return {off, 0};
      return n.right == kNoPage ? IndexCursor{} : Next(tag, {off, -1});
    }
    if (n.Count() == 0) Damaged("interior page " + std::to_string(off) + " is empty");
    off = n.children.front();
    if (guard > 64) Damaged("the tree of tag " + t.name + " loops");
  }
}

// Mirrors First: last children down, then Prior from index 0 past empty leaves.
IndexCursor IndexFile::Last(size_t tag) {
  const IndexTag& t = tags_[tag];
  uint32_t off = t.root;
  for (size_t guard = 0;; ++guard) {
    const IndexNode& n = Node(off, t.keyLength, t.pad);
    if (n.IsLeaf()) {
      if (n.Count() > 0) return {off, static_cast<int>(n.Count()) - 1};
      return n.left == kNoPage ? IndexCursor{} : Prior(tag, {off, 0});
    }
    if (n.Count() == 0) Damaged("interior page " + std::to_string(off) + " is empty");
    off = n.children.back();
    if (guard > 64) Damaged("the tree of tag " + t.name + " loops");
  }
}

IndexCursor IndexFile::Next(size_t tag, IndexCursor c) {
  const IndexTag& t = tags_[tag];
  const IndexNode* n = &Node(c.leaf, t.keyLength, t.pad);
  if (c.index + 1 < static_cast<int>(n->Count())) return {c.leaf, c.index + 1};
  // Past the page's end, right links are followed past empty leaves; guard allows one step per
  // page in the file, and a default cursor means no more entries.
  size_t guard = fileSize_ / kPageSize + 1;
  while (n->right != kNoPage) {
    uint32_t off = n->right;
    n = &Node(off, t.keyLength, t.pad);
    if (!n->IsLeaf()) Damaged("a leaf of tag " + t.name + " links to an interior page");
    if (n->Count() > 0) return {off, 0};
    if (--guard == 0) Damaged("the leaves of tag " + t.name + " loop");
  }
  return {};
}

// Mirrors Next, moving left.
IndexCursor IndexFile::Prior(size_t tag, IndexCursor c) {
  const IndexTag& t = tags_[tag];
  const IndexNode* n = &Node(c.leaf, t.keyLength, t.pad);
  if (c.index > 0) return {c.leaf, c.index - 1};
  size_t guard = fileSize_ / kPageSize + 1;
  while (n->left != kNoPage) {
    uint32_t off = n->left;
    n = &Node(off, t.keyLength, t.pad);
    if (!n->IsLeaf()) Damaged("a leaf of tag " + t.name + " links to an interior page");
    if (n->Count() > 0) return {off, static_cast<int>(n->Count()) - 1};
    if (--guard == 0) Damaged("the leaves of tag " + t.name + " loop");
  }
  return {};
}

// The lower bound in the leaf PathTo reaches is the first entry >= (key, record); when it lies
// past the leaf's end, the answer is in a following leaf, found through Next.
IndexCursor IndexFile::Seek(size_t tag, std::string_view key, uint32_t record) {
  const IndexTag& t = tags_[tag];
  std::string room;
  key = Fitted(key, t.keyLength, t.pad, room);
  auto path = PathTo(t.root, t.keyLength, t.pad, key, record);
  const IndexNode& leaf = Node(path.back().offset, t.keyLength, t.pad);
  const int idx = static_cast<int>(path.back().index);
  if (idx < static_cast<int>(leaf.Count())) return {leaf.offset, idx};
  // An empty leaf: going on from index -1 makes Next start at the right neighbour.
  if (leaf.Count() == 0) return leaf.right == kNoPage ? IndexCursor{} : Next(tag, {leaf.offset, -1});
  return Next(tag, {leaf.offset, idx - 1});
}

// A cursor whose index lies outside its page is reported as damage.
IndexKey IndexFile::At(size_t tag, IndexCursor c) {
  const IndexTag& t = tags_[tag];
  const IndexNode& n = Node(c.leaf, t.keyLength, t.pad);
  if (c.index < 0 || c.index >= static_cast<int>(n.Count())) Damaged("a cursor left its page");
  return {n.Key(static_cast<size_t>(c.index)), n.records[static_cast<size_t>(c.index)]};
}

// Walks the leaf chain from the first nonempty leaf, giving every record in key order.
std::vector<uint32_t> IndexFile::AllRecords(size_t tag) {
  std::vector<uint32_t> out;
  const IndexTag& t = tags_[tag];
  IndexCursor c = First(tag);
  if (!c.Valid()) return out;
  uint32_t off = c.leaf;
  size_t guard = fileSize_ / kPageSize + 1;
  while (off != kNoPage) {
    const IndexNode& n = Node(off, t.keyLength, t.pad);
    if (!n.IsLeaf()) Damaged("a leaf of tag " + t.name + " links to an interior page");
    out.insert(out.end(), n.records.begin(), n.records.end());
    off = n.right;
    if (--guard == 0) Damaged("the leaves of tag " + t.name + " loop");
  }
  return out;
}

// Collects faults as messages instead of throwing; with keys, it also returns every leaf entry in
// tree order.
std::vector<std::string> IndexFile::CheckTree(size_t tag, KeyList* keys) {
  std::vector<std::string> faults;
  const IndexTag& t = tags_[tag];
  std::set<uint32_t> seen;
  std::vector<std::vector<uint32_t>> levels;
  int leafDepth = -1;
  const std::string where = "tag " + t.name + ": ";
  if (keys) {
    keys->keyLength = t.keyLength;
    keys->keys.clear();
    keys->records.clear();
  }
  // Depth-first walk; returns false when the subtree is unusable. The
  // parent's entry is passed as its key and record.
  std::function<bool(uint32_t, int, std::string_view, const uint32_t*)> walk =
      [&](uint32_t off, int depth, std::string_view parentKey, const uint32_t* parentRecord) -> bool {
    // A depth over 64 counts as a loop.
    if (depth > 64) {
      faults.push_back(where + "the tree is too deep or loops");
      return false;
    }
    if (!seen.insert(off).second) {
      faults.push_back(where + "page " + std::to_string(off) + " is used twice");
      return false;
    }
    // n is declared before the try and filled from the cache, so it stays usable after the try.
    IndexNode n;
    try {
      n = Node(off, t.keyLength, t.pad);
    } catch (const IndexDamaged& e) {
      faults.push_back(where + e.what());
      return false;
    }
    if (static_cast<int>(levels.size()) <= depth) levels.resize(depth + 1);
    levels[depth].push_back(off);
    if (n.IsRoot() != (depth == 0))
      faults.push_back(where + "page " + std::to_string(off) + " has a wrong root bit");
    // Every page under a parent must end with exactly the key and record of its parent entry.
    if (parentRecord && n.Count() > 0) {
      if (n.Key(n.Count() - 1) != parentKey || n.records.back() != *parentRecord)
        faults.push_back(where + "interior key over page " + std::to_string(off) +
                         " is not the last key of that page");
    }
    if (parentRecord && n.Count() == 0)
      faults.push_back(where + "page " + std::to_string(off) + " is empty");
    if (n.IsLeaf()) {
      // All leaves must lie at the first leaf's depth.
      if (leafDepth < 0) leafDepth = depth;
      else if (leafDepth != depth) faults.push_back(where + "leaves at different depths");
      if (LeafSize(n, 0, n.Count()) > kPageSize)
        faults.push_back(where + "leaf " + std::to_string(off) + " overflows");
      if (keys) {
        keys->keys += n.keys;
        keys->records.insert(keys->records.end(), n.records.begin(), n.records.end());
      }
      return true;
    }
    // Children are walked in entry order, so each level's list of pages ends up left to right.
    for (size_t i = 0; i < n.Count(); ++i)
      if (!walk(n.children[i], depth + 1, n.Key(i), &n.records[i])) return false;
    return true;
  };
  // A walk that stopped early returns its faults without the later checks.
  if (!walk(t.root, 0, {}, nullptr)) return faults;
  for (size_t d = 0; d < levels.size(); ++d) {
    const auto& lv = levels[d];
    for (size_t i = 0; i < lv.size(); ++i) {
      const IndexNode& n = Node(lv[i], t.keyLength, t.pad);
      // The pages of one level must link to their neighbours in walk order, with kNoPage at both
      // ends.
      uint32_t wantLeft = i > 0 ? lv[i - 1] : kNoPage;
      uint32_t wantRight = i + 1 < lv.size() ? lv[i + 1] : kNoPage;
      if (n.left != wantLeft || n.right != wantRight)
        faults.push_back(where + "sibling links of page " + std::to_string(lv[i]) + " are wrong");
    }
  }
  if (keys) {
    for (size_t i = 1; i < keys->Count(); ++i) {
      // Entries must strictly increase in (key, record) order; only the first place out of order
      // is reported.
      if (CompareEntries(keys->Key(i - 1), keys->records[i - 1], keys->Key(i), keys->records[i]) >= 0) {
        faults.push_back(where + "keys out of order at record " + std::to_string(keys->records[i]));
        break;
      }
    }
  }
  return faults;
}

}  // namespace tv::xbase
