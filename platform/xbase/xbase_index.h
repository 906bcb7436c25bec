// The compound index file (.CDX) in the compact-index page format: a file
// header that is the tag directory, one 1024-byte header per tag, and a
// B+tree of 512-byte interior and leaf pages per tag. Keys are kept in
// ascending (key bytes, record number) order; a descending tag is the same
// tree read backwards.
//
// Decoded pages are cached; a page holds its keys side by side in one
// buffer, so that reading, changing and writing a page allocates nothing
// per key. Every change is written through to the file before the call
// returns.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tv::xbase {

// Raised inside the engine when an index file cannot be read; the table
// turns it into "set aside" or a user-facing error.
class IndexDamaged : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

constexpr uint32_t kPageSize = 512;
constexpr uint32_t kNoPage = 0xFFFFFFFF;

// One key of a tag, as the reading calls return it: the key points into
// the page cache and stays valid until the index is changed.
struct IndexKey {
  std::string_view key;
  uint32_t record = 0;
};

// Keys of one tag side by side: key i is keys[i * keyLength, (i + 1) *
// keyLength), its record records[i]. Tags are built from such a list in
// stored order, and the tree check returns what a tag holds as one.
struct KeyList {
  int keyLength = 0;
  std::string keys;
  std::vector<uint32_t> records;

  size_t Count() const { return records.size(); }
  std::string_view Key(size_t i) const {
    return {keys.data() + i * static_cast<size_t>(keyLength), static_cast<size_t>(keyLength)};
  }
  // Room for `count` keys; Append adds one (the key is keyLength bytes).
  void Reserve(size_t count);
  void Append(const char* key, uint32_t record);
  // Puts the keys into stored order: by key bytes, then record number. A
  // unique tag keeps only the first row of each key.
  void Sort(bool unique);
};

// One page of a tree, decoded.
struct IndexNode {
  uint32_t offset = 0;
  uint16_t attributes = 0;  // 1 root, 2 leaf
  uint32_t left = kNoPage;
  uint32_t right = kNoPage;
  int keyLength = 0;
  char pad = ' ';                  // the byte trailing compression removes
  std::string keys;                // Count() keys of keyLength bytes, side by side
  std::vector<uint32_t> records;   // record number of each key
  std::vector<uint32_t> children;  // interior pages: the page below each key
  // Of each key, as a leaf stores it: its trailing pad bytes and the leading
  // bytes it shares with the key before it (0 for the first). The changes
  // below keep them up to date, so that writing a page compares no keys.
  std::vector<uint8_t> trails;
  std::vector<uint8_t> dups;
  // Leaves: the page as this engine last wrote it, and how far it still
  // holds the keys as they are: entries [0, unchanged) and their key bytes
  // (keyPos: where each key's bytes start), written with entries of
  // `imageEntryBytes` bytes. The next write carries on from there.
  std::vector<uint8_t> image;
  std::vector<uint16_t> keyPos;
  size_t unchanged = 0;
  int imageEntryBytes = 0;

  bool IsLeaf() const { return (attributes & 2) != 0; }
  bool IsRoot() const { return (attributes & 1) != 0; }
  size_t Count() const { return records.size(); }
  std::string_view Key(size_t i) const {
    return {keys.data() + i * static_cast<size_t>(keyLength), static_cast<size_t>(keyLength)};
  }
  void Insert(size_t at, std::string_view key, uint32_t record, uint32_t child);
  void Set(size_t at, std::string_view key, uint32_t record, uint32_t child);
  void Erase(size_t at);
  // Moves the keys from `from` on to the end of `to` (a page split in two).
  void MoveTail(size_t from, IndexNode& to);
  // Works out trails[i] and dups[i] from the keys.
  void Measure(size_t i);
};

// One tag as its header describes it.
struct IndexTag {
  std::string name;
  uint32_t headerOffset = 0;
  uint32_t root = 0;
  int keyLength = 0;
  uint8_t options = 0;
  bool descending = false;
  std::string keyExpression;
  std::string forExpression;
  char pad = ' ';  // trailing byte compressed in leaves
  bool unique() const { return (options & 0x01) != 0; }
};

// A position in a tag's stored (ascending) order.
struct IndexCursor {
  uint32_t leaf = kNoPage;
  int index = -1;
  bool Valid() const { return leaf != kNoPage && index >= 0; }
};

class IndexFile {
 public:
  IndexFile() = default;
  ~IndexFile();
  IndexFile(const IndexFile&) = delete;
  IndexFile& operator=(const IndexFile&) = delete;

  // Writes a new index file with an empty tag directory.
  static void CreateEmpty(const std::filesystem::path& path);

  // Opens and reads the file header, the directory and every tag header.
  // Throws IndexDamaged when they cannot be read (the caller reports the
  // file).
  void Open(const std::filesystem::path& path, bool writable);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  const std::filesystem::path& Path() const { return path_; }

  // Tags in creation (header offset) order.
  const std::vector<IndexTag>& Tags() const { return tags_; }
  // The key byte 'pad' of every tag is filled in by the caller after it has
  // worked out the key type from the expression.
  void SetPad(size_t tag, char pad) { tags_[tag].pad = pad; }

  // Adds a tag built bottom-up from its keys in stored order: full leaves,
  // then each interior level, then the tag header, all at the end of the
  // file in one write. `tag` gives name, expressions, key length, options,
  // direction and pad; `recordCount` sizes the leaf entries.
  void AddTag(IndexTag tag, const KeyList& sorted, uint32_t recordCount);

  // Key maintenance; Remove returns false when the entry was not there.
  void Insert(size_t tag, std::string_view key, uint32_t record);
  bool Remove(size_t tag, std::string_view key, uint32_t record);
  // True when some entry has this key (unique tags).
  bool ContainsKey(size_t tag, std::string_view key);

  // Reading in stored order.
  IndexCursor First(size_t tag);
  IndexCursor Last(size_t tag);
  IndexCursor Next(size_t tag, IndexCursor c);
  IndexCursor Prior(size_t tag, IndexCursor c);
  // First entry >= (key, record).
  IndexCursor Seek(size_t tag, std::string_view key, uint32_t record);
  IndexKey At(size_t tag, IndexCursor c);
  // Every record number in stored order.
  std::vector<uint32_t> AllRecords(size_t tag);

  // Marks the file as being updated (a reserved byte of the file header)
  // before a change and clears the mark after it, so that a change cut
  // short is found at the next open.
  void BeginUpdate();
  void EndUpdate();
  bool WasInterrupted() const { return interrupted_; }

  // Makes sure the free list holds the pages that one more key in every tag
  // may need (a split on each level, two for the root), adding pages at the
  // end of the file when it does not. A change of the tags then never has to
  // grow the file half way, where a full disk would leave it torn. Returns 0,
  // or the errno of the write that found no room (nothing changed then).
  int ReserveForInserts();

  // Shared use: re-reads the header when another program changed the file.
  // Returns true when the cached pages were dropped.
  bool RefreshIfChanged();
  void SetShared(bool shared) { shared_ = shared; }

  // Full structural check of one tag: returns faults, one per line. The
  // keys the tag holds, in stored order, go to `keys` when the tree could be
  // walked.
  std::vector<std::string> CheckTree(size_t tag, KeyList* keys);

 private:
  // A page on the way from the root to a key: its offset and the entry
  // taken (interior) or the insertion point (leaf).
  struct Step {
    uint32_t offset;
    size_t index;
  };

  const IndexNode& Node(uint32_t offset, int keyLength, char pad);
  IndexNode& CachedNode(uint32_t offset, int keyLength, char pad);
  void WriteNode(IndexNode& node);
  void ReadRaw(uint32_t offset, uint8_t* page);
  void WriteRaw(uint32_t offset, const uint8_t* data, size_t size);
  uint32_t AllocatePage();
  void FreePage(uint32_t offset);
  void ReadHeaderAndTags();
  IndexTag ReadTagHeader(uint32_t offset, const std::string& name);
  // Runs change(path, leaf, key) at the place of (key, record) in a tree,
  // the key cut or padded to the key length. A failure half way drops the
  // cached pages, which may then be ahead of the file.
  template <class Change>
  auto ChangeAt(uint32_t root, int keyLength, char pad, std::string_view key, uint32_t record, Change change);
  void InsertInto(uint32_t root, int keyLength, char pad, std::string_view key, uint32_t record);
  bool RemoveFrom(uint32_t root, int keyLength, char pad, std::string_view key, uint32_t record);
  void StoreAfterInsert(std::vector<Step>& path, size_t level, int keyLength, char pad);
  void StoreAfterRemove(std::vector<Step>& path, size_t level, int keyLength, char pad);
  void FixParentKeys(std::vector<Step>& path, size_t level, int keyLength, char pad);
  std::vector<Step> PathTo(uint32_t root, int keyLength, char pad, std::string_view key,
                           uint32_t record);
  void DropCaches();
  void BumpCounter();
  [[noreturn]] void Damaged(const std::string& what) const;

  std::filesystem::path path_;
  int fd_ = -1;
  bool writable_ = false;
  bool shared_ = false;
  bool interrupted_ = false;
  int updateDepth_ = 0;
  uint64_t fileSize_ = 0;
  uint32_t directoryRoot_ = 0;
  uint32_t freeHead_ = 0;
  uint32_t counter_ = 0;
  std::vector<IndexTag> tags_;
  std::unordered_map<uint32_t, IndexNode> nodes_;
};

// Bits of a leaf entry, by the rule other writers follow.
int BitsFor(uint64_t value);

}  // namespace tv::xbase
