/*
 * Reads and writes an xbase table file of fixed-width rows, with an optional index file of tags
 * beside it. XbaseTable forwards to Impl, which holds the descriptor, the parsed header, a cache
 * of row blocks, the attached index with its parsed tag expressions, the view (order, filter,
 * current row, tag cursor, visible list) and the edit buffer. Shared opens work alongside other
 * programs through two byte-range locks: most public calls take an OpLock, which on first entry
 * re-reads the header and index so that cached state follows outside changes. Edits go Append or
 * Edit, then the Set methods into the buffer, then Post, which writes the row and updates every
 * tag. An unreadable index is renamed aside through Guarded and SetAside, and changes are reported
 * through a change handler that is held back while notifications are disabled.
 */
#include "platform/xbase/xbase_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <ctime>
#include <set>
#include <unordered_map>

#include "platform/core/byte_order.h"
#include "platform/core/find_file.h"
#include "platform/core/error_codes.h"
#include "platform/core/exceptions.h"
#include "platform/xbase/xbase_expression.h"
#include "platform/xbase/xbase_index.h"

namespace tv {

using xbase::Expression;
using xbase::FieldLayout;
using xbase::IndexCursor;
using xbase::IndexDamaged;
using xbase::IndexFile;
using xbase::IndexTag;
using xbase::KeyList;

namespace {

// Byte-range locks far beyond any table data: one held for as long as the
// table is open (write lock = exclusive, read lock = shared), one held
// while a shared table is read (read lock) or changed (write lock).
constexpr off_t kOpenLockByte = 0x7FFFFFF0;
constexpr off_t kUpdateLockByte = 0x7FFFFFF1;

// Never returns, so a branch that ends in it needs no return value; the code picks the error code,
// and the text names the file and the cause.
[[noreturn]] void IoError(int code, const std::string& message) {
  throw EInOutError(code, message);
}
[[noreturn]] void BadArgument(const std::string& message) {
  throw EBadArgument(ecBadArgument, message);
}

// Each char goes through unsigned char because passing a negative char to toupper is undefined.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Finds a file in a folder whatever the letter case of its name.
bool FullWrite(int fd, const void* data, size_t size, off_t offset) {
  // Positional writes leave the descriptor's file offset alone. A short write goes on from where
  // it stopped and EINTR is retried; a failing call or a zero-length write gives false, and after
  // a failing call errno is left for the caller to report.
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t w = ::pwrite(fd, p, size, offset);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    size -= static_cast<size_t>(w);
    offset += w;
  }
  return true;
}

bool FullRead(int fd, void* data, size_t size, off_t offset) {
  // A read that returns zero bytes, meaning the file ends before `size` bytes, gives false, so a
  // file cut short reads as a failure rather than as a short buffer.
  char* p = static_cast<char*>(data);
  while (size > 0) {
    ssize_t r = ::pread(fd, p, size, offset);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    size -= static_cast<size_t>(r);
    offset += r;
  }
  return true;
}

int LockByte(int fd, off_t byte, short type, bool wait) {
  // Locks one byte with an open-file-description lock, which belongs to this descriptor rather
  // than to the process: two opens of the same table in one process exclude each other, and
  // closing this descriptor drops its locks. Returns 0 or the errno of the failure; with wait
  // false a held conflicting lock fails at once instead of blocking.
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  for (;;) {
    if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

void TodayBytes(uint8_t* p, bool vfp) {
  std::time_t now = std::time(nullptr);
  std::tm tm {};
  localtime_r(&now, &tm);
  // Three bytes: year, month from 1, day. tm_year counts from 1900, so a tm_year of 124 is stored
  // as 124, or as 24 when vfp is set.
  p[0] = static_cast<uint8_t>(vfp ? tm.tm_year % 100 : tm.tm_year);
  p[1] = static_cast<uint8_t>(tm.tm_mon + 1);
  p[2] = static_cast<uint8_t>(tm.tm_mday);
}

bool ValidName(const std::string& n, size_t maxLen) {
  // Accepts 1 to maxLen characters, the first a letter or underscore and the rest letters, digits
  // or underscores: "_A1" passes, "1A" and "A-B" fail.
  if (n.empty() || n.size() > maxLen) return false;
  if (!std::isalpha(static_cast<unsigned char>(n[0])) && n[0] != '_') return false;
  return std::all_of(n.begin(), n.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
  });
}

std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

std::string Trim(std::string s) {
  // Only spaces are taken off the left, while both spaces and NULs go from the right.
  s = TrimRight(std::move(s));
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return s.substr(i);
}

// The text of an N field of this width and decimals, or empty when the
// value does not fit.
std::string FormatNumber(double v, int width, int decimals) {
  // Turns negative zero into positive zero so that it does not print with a minus sign.
  if (v == 0) v = 0;
  char buf[64];
  // Right-aligned in `width` with `decimals` places; a longer result means the value does not fit.
  // For width 5 and 2 decimals, 3.14159 gives " 3.14", while 1234.5 gives "1234.50", 7 characters,
  // so the result is empty.
  std::snprintf(buf, sizeof buf, "%*.*f", width, decimals, v);
  std::string s = buf;
  if (static_cast<int>(s.size()) > width) return {};
  // A small negative value can round to a zero that keeps its sign: -0.001 with 2 decimals prints
  // "-0.00", strtod reads 0, and the text is made again from positive zero as " 0.00" for width 5.
  if (s.find('-') != std::string::npos && std::strtod(s.c_str(), nullptr) == 0)
    s = FormatNumber(0, width, decimals);
  return s;
}

}  // namespace

// ---- Creating a table ----------------------------------------------------------

int CreateTableFile(const std::filesystem::path& path, const std::string& /*alias*/,
                    int tableType, const std::vector<XbaseField>& fields) {
  // Only the FoxPro table type is made, with 1 to 255 fields; any failed check returns
  // ecBadArgument without touching the disk.
  if (tableType != kXbaseTableTypeFoxPro || fields.empty() || fields.size() > 255) return ecBadArgument;
  std::set<std::string> names;
  // Starts at 1 for the row's flag byte, which holds '*' once the row is deleted.
  size_t recordLength = 1;
  for (const XbaseField& f : fields) {
    std::string n = Upper(f.name);
    // Names are compared after upper-casing, so "name" and "NAME" count as the same field.
    if (!ValidName(n, 10) || !names.insert(n).second) return ecBadArgument;
    switch (f.type) {
      case 'C': if (f.width < 1 || f.width > 254 || f.decimals != 0) return ecBadArgument; break;
      case 'D': if (f.width != 8 || f.decimals != 0) return ecBadArgument; break;
      case 'L': if (f.width != 1 || f.decimals != 0) return ecBadArgument; break;
      case 'N':
        // An N field is 1 to 20 wide, and any decimals must leave room for a digit and the point:
        // width 5 allows at most 3 decimals, as in "0.125".
        if (f.width < 1 || f.width > 20 || f.decimals < 0 ||
            (f.decimals > 0 && f.decimals > f.width - 2))
          return ecBadArgument;
        break;
      default: return ecBadArgument;
    }
    recordLength += static_cast<size_t>(f.width);
  }
  // Lengths are stored in two bytes; widths of at most 254 over 255 fields stay under this limit.
  if (recordLength > 65500) return ecBadArgument;
  // A 32-byte prefix, 32 bytes per field descriptor and one end byte: 3 fields give 32 + 96 + 1 =
  // 129. The buffer has one more byte, for the mark written after the header of a table that has
  // no rows.
  size_t headerLength = 32 + 32 * fields.size() + 1;
  std::vector<uint8_t> buf(headerLength + 1, 0);
  buf[0] = 0x03;
  TodayBytes(&buf[1], false);
  // Header and record lengths go low byte first at offsets 8 and 10, the form ReadHeader reads
  // back; the row count at 4 to 7 stays zero.
  buf[8] = static_cast<uint8_t>(headerLength);
  buf[9] = static_cast<uint8_t>(headerLength >> 8);
  buf[10] = static_cast<uint8_t>(recordLength);
  buf[11] = static_cast<uint8_t>(recordLength >> 8);
  size_t off = 32;
  for (const XbaseField& f : fields) {
    std::string n = Upper(f.name);
    // Names are at most 10 bytes, so the zeroed buffer leaves at least one NUL after each name in
    // its 11-byte slot.
    std::memcpy(&buf[off], n.data(), n.size());
    buf[off + 11] = static_cast<uint8_t>(f.type);
    buf[off + 16] = static_cast<uint8_t>(f.width);
    buf[off + 17] = static_cast<uint8_t>(f.decimals);
    off += 32;
  }
  buf[off] = 0x0D;
  buf[headerLength] = 0x1A;
  // The file is written under a ".new" name and renamed over the target, so that the target is
  // always either the old file or the complete new one.
  std::filesystem::path tmp = path;
  tmp += ".new";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return FileErrorFromErrno(errno);
  bool ok = FullWrite(fd, buf.data(), buf.size(), 0);
  // Taken before close, which could change errno.
  int err = errno;
  ::close(fd);
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    // If the write succeeded the failure came from rename, so its errno is the one reported.
    if (ok) err = errno;
    ::unlink(tmp.c_str());
    return FileErrorFromErrno(err);
  }
  return ecOK;
}

// ---- The table ---------------------------------------------------------------------

struct XbaseTable::Impl {
  // File
  std::filesystem::path folder, dbfPath, cdxPath;
  int fd = -1;
  bool exclusive = false;
  bool readOnly = false;
  // How many OpLocks are nested on the update lock byte; 0 means that byte is not held.
  int lockDepth = 0;
  bool lockIsWrite = false;
  // Header
  uint8_t typeByte = 0x03;
  uint8_t flagsByte = 0;
  // Header length, record length and row count as read or last written; Record and WriteRecord
  // compute file offsets from them.
  uint32_t headerLength = 0;
  uint32_t recordLength = 0;
  uint32_t recordCount = 0;
  std::vector<XbaseField> fields;
  // Parallel to `fields`: each layout gives the byte offset of its field within a row, starting at
  // 1 after the flag byte.
  std::vector<FieldLayout> layouts;
  // Record cache in blocks
  uint32_t blockRecords = 1;
  // Keyed by block number from 0; each value holds that block's rows back to back, and the last
  // block can be shorter than blockRecords rows.
  std::unordered_map<uint32_t, std::vector<uint8_t>> blocks;
  // Index
  std::unique_ptr<IndexFile> index;
  struct TagExpr {
    Expression key, forCond;
  };
  // Parallel to index->Tags(): order n uses element n - 1, which is why every path that changes
  // the tags also reloads or appends here.
  std::vector<TagExpr> tagExprs;
  XbaseIndexStatus indexStatus = XbaseIndexStatus::isNone;
  std::string indexStatusText;
  // View
  int order = 0;
  std::string filterText;
  Expression filter;
  uint32_t recno = 0;  // 0: no current row
  // Position in the current tag's stored order; only trusted while cursorValid is set, and Scan
  // seeks again otherwise.
  IndexCursor cursor;
  bool cursorValid = false;
  bool eof = true, bof = true;
  // Editing
  XbaseEditState state = XbaseEditState::esBrowse;
  std::vector<uint8_t> buffer;   // row being edited
  std::vector<uint8_t> current;  // current row as read
  // Positions
  bool visibleValid = false;
  // Record numbers of the whole view in view order, made on demand by Visibles; positionOf is its
  // inverse, rebuilt when positionsValid is false.
  std::vector<uint32_t> visible;
  std::unordered_map<uint32_t, int> positionOf;
  bool positionsValid = false;
  // Callbacks
  std::function<void(int)> progress;
  std::function<void(XbaseChange)> changed;
  // Nesting count of DisableNotifications; while above 0, Notify only records that something
  // happened.
  int notifyDisabled = 0;
  bool notifyPending = false;

  std::string Name() const { return dbfPath.filename().string(); }
  std::string IndexName() const { return cdxPath.filename().string(); }

  void Notify(XbaseChange c) {
    // The kind of each held-back change is not kept: EnableNotifications sends one xcReopened for
    // all of them.
    if (notifyDisabled > 0) {
      notifyPending = true;
      return;
    }
    if (changed) changed(c);
  }

  void Progress(int percent) {
    if (progress) progress(percent);
  }

  void RequireOpen() const {
    if (fd < 0) BadArgument("The table is not open");
  }

  // ---- Header and records ----

  void ReadHeader(bool initial) {
    // With initial set the whole field list is parsed and checked; otherwise (Sync, Refresh,
    // PackTable) only the lengths are checked against those kept and the row count is taken again.
    struct stat st;
    if (::fstat(fd, &st) != 0) IoError(FileErrorFromErrno(errno), "Cannot read " + dbfPath.string());
    uint64_t size = static_cast<uint64_t>(st.st_size);
    uint8_t h[32];
    if (size < 32 || !FullRead(fd, h, 32, 0))
      IoError(ecDataError, Name() + " is damaged: the file is too short to be a table");
    // Count at bytes 4 to 7, header length at 8 and 9, record length at 10 and 11, as
    // CreateTableFile writes them.
    uint32_t count = Le32(h + 4);
    uint32_t hl = Le16(h + 8);
    uint32_t rl = Le16(h + 10);
    if (initial) {
      typeByte = h[0];
      bool vfp = typeByte >= 0x30 && typeByte <= 0x32;
      // The smallest header is 65 bytes: the 32-byte prefix, one 32-byte descriptor and the end
      // mark.
      if (hl < 32 + 32 + 1 || hl > size)
        IoError(ecDataError, Name() + " is damaged: its header length (" + std::to_string(hl) +
                                 ") does not fit the file");
      std::vector<uint8_t> hdr(hl);
      if (!FullRead(fd, hdr.data(), hl, 0)) IoError(ecDataError, Name() + " is damaged: header unreadable");
      fields.clear();
      layouts.clear();
      uint32_t off = 32;
      int recOffset = 1;
      std::set<std::string> names;
      while (true) {
        if (off >= hl) IoError(ecDataError, Name() + " is damaged: the field list has no end mark");
        if (hdr[off] == 0x0D) break;
        if (off + 32 > hl) IoError(ecDataError, Name() + " is damaged: a field descriptor is cut short");
        const uint8_t* d = &hdr[off];
        // A name is at most 11 bytes and stops at its first NUL.
        std::string name(reinterpret_cast<const char*>(d), strnlen(reinterpret_cast<const char*>(d), 11));
        XbaseField f;
        f.name = Upper(name);
        f.type = static_cast<char>(d[11]);
        f.width = d[16];
        f.decimals = d[17];
        if (!ValidName(f.name, 10) || !names.insert(f.name).second)
          IoError(ecDataError, Name() + " is damaged: field " + std::to_string(fields.size() + 1) +
                                   " has a bad name");
        // The type must be a letter; D must be 8 wide and L 1 wide, and N or F at most 20 wide
        // with fewer decimals than width. Other letters pass with any nonzero width.
        if (!std::isalpha(static_cast<unsigned char>(f.type)) || f.width == 0 ||
            (f.type == 'D' && f.width != 8) || (f.type == 'L' && f.width != 1) ||
            ((f.type == 'N' || f.type == 'F') && (f.width > 20 || f.decimals >= f.width)))
          IoError(ecDataError, Name() + " is damaged: field " + f.name + " has a bad type or width");
        // Upper-cased only after the check, so layouts and the type switches below see 'N', never
        // 'n'.
        f.type = static_cast<char>(std::toupper(static_cast<unsigned char>(f.type)));
        FieldLayout l;
        l.name = f.name;
        l.type = f.type;
        // Offsets run on from the flag byte: fields C(10) then N(5) sit at 1 and 11, and the
        // record length must then be 16.
        l.offset = recOffset;
        l.width = f.width;
        l.decimals = f.decimals;
        recOffset += f.width;
        fields.push_back(f);
        layouts.push_back(l);
        off += 32;
      }
      if (fields.empty()) IoError(ecDataError, Name() + " is damaged: it has no fields");
      if (vfp && off + 1 + 263 > hl)
        IoError(ecDataError, Name() + " is damaged: the header is too short for its kind");
      // The record length in the header must equal the flag byte plus all widths, or every offset
      // above would be wrong.
      if (static_cast<uint32_t>(recOffset) != rl)
        IoError(ecDataError, Name() + " is damaged: the record length (" + std::to_string(rl) +
                                 ") disagrees with the fields (" + std::to_string(recOffset) + ")");
      headerLength = hl;
      recordLength = rl;
      flagsByte = h[28];
      // Blocks of about 8 KB: a record length of 100 gives 81 rows per block, and one of 10000
      // gives 1.
      blockRecords = std::max<uint32_t>(1, 8192 / rl);
    } else if (hl != headerLength || rl != recordLength) {
      IoError(ecDataError, Name() + " was changed by another program in a way that cannot be followed");
    }
    // Whole rows that fit after the header; a header counting more than this means the file was
    // cut short.
    uint64_t available = (size - headerLength) / recordLength;
    if (count > available)
      IoError(ecDataError, Name() + " is damaged: its header counts " + std::to_string(count) +
                               " records but the file holds " + std::to_string(available));
    // A different count drops cached blocks and the visible list; with the same count they are
    // kept.
    if (!initial && count != recordCount) {
      blocks.clear();
      visibleValid = false;
    }
    recordCount = count;
  }

  const uint8_t* Record(uint32_t r) {
    // Precondition: 1 <= r <= recordCount, which callers check. With 81 rows per block, row 100 is
    // in block 1, which starts at row 82, and sits 18 rows into it.
    uint32_t b = (r - 1) / blockRecords;
    auto it = blocks.find(b);
    if (it == blocks.end()) {
      // Past 8192 cached blocks the whole cache is dropped rather than evicting one block at a
      // time.
      if (blocks.size() > 8192) blocks.clear();
      uint32_t first = b * blockRecords + 1;
      // The last block is read only up to recordCount, so it can be short.
      uint32_t n = std::min(blockRecords, recordCount - first + 1);
      std::vector<uint8_t> data(static_cast<size_t>(n) * recordLength);
      if (!FullRead(fd, data.data(), data.size(),
                    static_cast<off_t>(headerLength) + static_cast<off_t>(first - 1) * recordLength))
        IoError(ecReadBeyondEOF, "Cannot read record " + std::to_string(r) + " of " + dbfPath.string());
      it = blocks.emplace(b, std::move(data)).first;
    }
    size_t at = static_cast<size_t>((r - 1) % blockRecords) * recordLength;
    // A block read when there were fewer rows can end before this row; it is dropped and read
    // again at the current count, which now covers r.
    if (at + recordLength > it->second.size()) {
      blocks.erase(it);
      return Record(r);
    }
    return it->second.data() + at;
  }

  void WriteRecord(uint32_t r, const uint8_t* data) {
    // The row goes to the file first; the cached block, if present, is then updated in place so
    // later reads see the new bytes.
    off_t at = static_cast<off_t>(headerLength) + static_cast<off_t>(r - 1) * recordLength;
    if (!FullWrite(fd, data, recordLength, at))
      IoError(FileErrorFromErrno(errno), "Cannot write record " + std::to_string(r) + " of " +
                                             dbfPath.string() + ": " + std::strerror(errno));
    uint32_t b = (r - 1) / blockRecords;
    auto it = blocks.find(b);
    if (it != blocks.end()) {
      size_t pos = static_cast<size_t>((r - 1) % blockRecords) * recordLength;
      // A cached block that ends before this row is dropped rather than extended, and is read
      // again on next use.
      if (pos + recordLength <= it->second.size()) std::memcpy(it->second.data() + pos, data, recordLength);
      else blocks.erase(it);
    }
  }

  void WriteCount(uint32_t count) {
    uint8_t h[7];
    // One 7-byte write from header offset 1: the three date bytes, then the count low byte first.
    TodayBytes(h, typeByte >= 0x30 && typeByte <= 0x32);
    for (int i = 0; i < 4; ++i) h[3 + i] = static_cast<uint8_t>(count >> (8 * i));
    if (!FullWrite(fd, h, 7, 1))
      IoError(FileErrorFromErrno(errno), "Cannot write the header of " + dbfPath.string());
    recordCount = count;
  }

  void WriteFlags() {
    // The flags byte at header offset 28; CreateIndexTags sets its 0x01 bit when it writes a new
    // index file and DeleteIndexFile clears it.
    if (!FullWrite(fd, &flagsByte, 1, 28))
      IoError(FileErrorFromErrno(errno), "Cannot write the header of " + dbfPath.string());
  }

  // ---- Locks for shared use ----

  struct OpLock {
    // Scoped hold of the update lock byte for one public call. Nested OpLocks on the same table
    // only raise lockDepth; a write inside a held read lock is refused because the byte lock is
    // not upgraded here. Exclusive tables take no lock at all, since their open lock already keeps
    // others out.
    Impl& t;
    bool taken = false;
    OpLock(Impl& table, bool write) : t(table) {
      // Checked before the exclusive shortcut, so a read-only table refuses writes whether or not
      // it is shared.
      if (write && t.readOnly) BadArgument(t.dbfPath.string() + " is open for reading only");
      if (t.exclusive || t.fd < 0) return;
      if (t.lockDepth > 0) {
        if (write && !t.lockIsWrite) BadArgument("Internal lock order error on " + t.Name());
        ++t.lockDepth;
        taken = true;
        return;
      }
      // Waits for other programs to finish; read locks share, a write lock waits for every reader
      // and writer.
      int err = LockByte(t.fd, kUpdateLockByte, write ? F_WRLCK : F_RDLCK, true);
      if (err != 0) IoError(ecAccessDenied, "Cannot lock " + t.dbfPath.string() + ": " + std::strerror(err));
      t.lockDepth = 1;
      t.lockIsWrite = write;
      taken = true;
      // The first taker brings cached state up to date. If that fails the lock is released here,
      // because a destructor does not run when its constructor throws.
      try {
        t.Sync();
      } catch (...) {
        Release();
        throw;
      }
    }
    void Release() {
      // Safe to call twice: `taken` is cleared, so the destructor does nothing after an explicit
      // Release.
      if (taken && --t.lockDepth == 0) LockByte(t.fd, kUpdateLockByte, F_UNLCK, false);
      taken = false;
    }
    ~OpLock() { Release(); }
  };

  // Shared use: takes in what another program changed.
  void Sync() {
    // Another program may have changed any row: cached rows and positions
    // are dropped (shared tables are the small ones).
    blocks.clear();
    visibleValid = false;
    ReadHeader(false);
    // The current row is kept if it still exists and its bytes are read again; if the table shrank
    // below it there is no current row.
    if (recno) SetCurrent(recno <= recordCount ? recno : 0);
    if (index) {
      bool changedIndex = false;
      try {
        // Only when the index reports an outside change are the tag expressions parsed again.
        changedIndex = index->RefreshIfChanged();
        if (changedIndex) LoadTagExpressions();
      } catch (const IndexDamaged& e) {
        SetAside(e.what());
        changedIndex = true;
      }
      if (changedIndex) {
        cursorValid = false;
        visibleValid = false;
        // If tags were dropped by another program, an order past the last tag falls back to
        // physical order.
        if (order > static_cast<int>(tagExprs.size())) order = 0;
      }
    }
  }

  // ---- Index ----

  void LoadTagExpressions() {
    // Parse failures become IndexDamaged, so that opening the table sets the index aside instead
    // of failing.
    tagExprs.clear();
    const auto& tags = index->Tags();
    for (size_t i = 0; i < tags.size(); ++i) {
      TagExpr te;
      try {
        te.key = Expression::Parse(tags[i].keyExpression, layouts);
        te.forCond = Expression::Parse(tags[i].forExpression, layouts);
      } catch (const ETvException& e) {
        throw IndexDamaged(IndexName() + ": tag " + tags[i].name + ": " + e.what());
      }
      if (te.key.IsEmpty()) throw IndexDamaged(IndexName() + ": tag " + tags[i].name + " has no key");
      // A FOR condition, when present, must yield a logical value, since it decides whether a row
      // has an entry.
      if (!te.forCond.IsEmpty() && te.forCond.Type() != xbase::ValueType::vtLogical)
        throw IndexDamaged(IndexName() + ": tag " + tags[i].name + " has a FOR condition that is not logical");
      index->SetPad(i, te.key.PadByte());
      tagExprs.push_back(std::move(te));
    }
  }

  // Renames an unreadable index file aside and goes on without it.
  void SetAside(const std::string& reason) {
    // A read-only table cannot rename files, so the reason becomes the error of the call.
    if (readOnly) IoError(ecDataError, reason);
    if (index) index->Close();
    index.reset();
    tagExprs.clear();
    order = 0;
    cursorValid = false;
    visibleValid = false;
    std::filesystem::path target;
    // Takes the first free name among ".damaged", ".damaged1" up to ".damaged999"; when all are
    // taken the last one tried is used.
    for (int i = 0; i < 1000; ++i) {
      target = cdxPath;
      target += i == 0 ? std::string(".damaged") : ".damaged" + std::to_string(i);
      std::error_code ec;
      if (!std::filesystem::exists(target, ec)) break;
    }
    std::error_code ec;
    std::filesystem::rename(cdxPath, target, ec);
    // The status becomes isSetAside whether or not the rename worked; only the text differs.
    indexStatus = XbaseIndexStatus::isSetAside;
    indexStatusText = reason + "; the index file was set aside as " + target.filename().string();
    if (ec) indexStatusText = reason + "; the index file could not be set aside: " + ec.message();
  }

  // Calls visit(block, first record number, rows) for every block of rows,
  // reading the file a megabyte at a time rather than through the row
  // cache: building tags and packing read each row once, in file order.
  // The block may be changed by the visitor. Progress runs from `from` to
  // `to` on the way.
  template <class Visit>
  void ScanBlocks(int from, int to, Visit&& visit) {
    // About 1 MB per read: a record length of 100 gives 10485 rows per block.
    const uint32_t perBlock = std::max<uint32_t>(1, (1u << 20) / recordLength);
    // Sized for one full block but never for more rows than the table has; an empty table still
    // gets one row of room and the loop below does not run.
    std::vector<uint8_t> block(static_cast<size_t>(std::min(perBlock, std::max<uint32_t>(recordCount, 1))) *
                               recordLength);
    int lastPercent = -1;
    for (uint32_t first = 1; first <= recordCount; first += perBlock) {
      const uint32_t n = std::min(perBlock, recordCount - first + 1);
      if (!FullRead(fd, block.data(), static_cast<size_t>(n) * recordLength,
                    static_cast<off_t>(headerLength) + static_cast<off_t>(first - 1) * recordLength))
        IoError(ecReadBeyondEOF, "Cannot read record " + std::to_string(first) + " of " + dbfPath.string());
      visit(block.data(), first, n);
      // from == to turns progress off; VerifyIndex passes 0 and 0.
      if (from == to) continue;
      const uint32_t done = first + n - 1;
      // Computed in 64 bits so that (to - from) * done cannot overflow: from 0 to 90 with 5000 of
      // 20000 rows done gives 22.
      const int pct = from + static_cast<int>(static_cast<uint64_t>(to - from) * done / recordCount);
      if (pct != lastPercent) {
        Progress(pct);
        lastPercent = pct;
      }
    }
  }

  // Calls visit(row bytes, record number) for every row (ScanBlocks).
  template <class Visit>
  void ScanRows(int from, int to, Visit&& visit) {
    // Rows are handed out in file order with their record numbers, block by block.
    ScanBlocks(from, to, [&](uint8_t* block, uint32_t first, uint32_t n) {
      for (uint32_t i = 0; i < n; ++i) visit(block + static_cast<size_t>(i) * recordLength, first + i);
    });
  }

  // What a tag build needs: its expressions, key length and whether it is
  // unique.
  struct TagBuild {
    const TagExpr* expr;
    int keyLength;
    bool unique;
  };

  // The keys of several tags over every row, in one pass over the file,
  // each list in stored order.
  std::vector<KeyList> BuildKeys(const std::vector<TagBuild>& builds, int from, int to) {
    // Each list has room for a key of every row; keys are written in place.
    std::vector<KeyList> lists(builds.size());
    // `keys` is sized for a key from every row so each key can be written straight into its slot;
    // `records` grows only for rows that pass.
    for (size_t i = 0; i < builds.size(); ++i) {
      lists[i].keyLength = builds[i].keyLength;
      lists[i].keys.resize(static_cast<size_t>(recordCount) * builds[i].keyLength);
      lists[i].records.reserve(recordCount);
    }
    // Tags with the same FOR condition (usually all: ".not. deleted()")
    // share its result for each row.
    std::vector<const Expression*> conditions;
    std::vector<size_t> conditionOf(builds.size());
    for (size_t i = 0; i < builds.size(); ++i) {
      const Expression& cond = builds[i].expr->forCond;
      size_t c = 0;
      while (c < conditions.size() && conditions[c]->Text() != cond.Text()) ++c;
      if (c == conditions.size()) conditions.push_back(&cond);
      conditionOf[i] = c;
    }
    // One flag per distinct condition, refilled for each row before its keys are made.
    std::vector<char> passes(conditions.size());
    ScanRows(from, to, [&](const uint8_t* rec, uint32_t r) {
      for (size_t c = 0; c < conditions.size(); ++c) passes[c] = conditions[c]->IsTrue(rec, r);
      for (size_t i = 0; i < builds.size(); ++i) {
        if (!passes[conditionOf[i]]) continue;
        KeyList& list = lists[i];
        // The key goes into the slot after the last accepted one, indexed by the current size of
        // `records`.
        builds[i].expr->key.KeyInto(rec, r, list.keyLength, list.keys.data() + list.records.size() * list.keyLength);
        list.records.push_back(r);
      }
    });
    for (size_t i = 0; i < builds.size(); ++i) {
      // Cut back to the rows that passed, then sorted by KeyList::Sort, which is told whether the
      // tag is unique.
      lists[i].keys.resize(lists[i].records.size() * builds[i].keyLength);
      lists[i].Sort(builds[i].unique);
    }
    return lists;
  }

  // Writes a complete new index file with the given tags built from the
  // rows beside the target and renames it over the target, so that the
  // target is at any moment the old file or the whole new one.
  void WriteNewIndex(const std::vector<IndexTag>& tags, const std::vector<const TagExpr*>& exprs,
                     const std::filesystem::path& target) {
    std::vector<TagBuild> builds;
    for (size_t i = 0; i < tags.size(); ++i) builds.push_back({exprs[i], tags[i].keyLength, tags[i].unique()});
    // Key building takes progress from 0 to 90 of the caller's handler.
    std::vector<KeyList> keys = BuildKeys(builds, 0, 90);
    std::filesystem::path tmp = target;
    tmp += ".new";
    try {
      // The new file is made and filled under the ".new" name; `f` goes out of scope before the
      // rename below.
      IndexFile::CreateEmpty(tmp);
      IndexFile f;
      f.Open(tmp, true);
      for (size_t i = 0; i < tags.size(); ++i) {
        IndexTag t = tags[i];
        t.pad = exprs[i]->key.PadByte();
        f.AddTag(t, keys[i], recordCount);
      }
    } catch (...) {
      // Any failure while building removes the partial file and rethrows.
      std::error_code ec;
      std::filesystem::remove(tmp, ec);
      throw;
    }
    std::error_code ec;
    std::filesystem::rename(tmp, target, ec);
    // If the rename fails the new file is removed and the target is left as it was.
    if (ec) {
      std::filesystem::remove(tmp, ec);
      IoError(ecAccessDenied, "Cannot replace " + target.string());
    }
  }

  // Tags of the attached index with their expressions, for a new file.
  std::vector<const TagExpr*> CurrentTagExprs() const {
    // Pointers into tagExprs, valid only as long as tagExprs is not changed.
    std::vector<const TagExpr*> exprs;
    for (const auto& te : tagExprs) exprs.push_back(&te);
    return exprs;
  }

  void AttachIndex() {
    // Drops any attached index first; if no index file is found the status stays isNone and the
    // table runs without tags.
    index.reset();
    tagExprs.clear();
    indexStatus = XbaseIndexStatus::isNone;
    indexStatusText.clear();
    // The ".CDX" name is looked up in any letter case, and cdxPath then takes the name found on
    // disk.
    std::filesystem::path found = FindFileNoCase(folder, cdxPath.filename().string());
    std::error_code ec;
    if (!std::filesystem::exists(found, ec)) return;
    cdxPath = found;
    try {
      auto f = std::make_unique<IndexFile>();
      // Opened for writing unless the table is read-only, and in shared mode unless the table is
      // open exclusively.
      f->Open(cdxPath, !readOnly);
      f->SetShared(!exclusive);
      index = std::move(f);
      LoadTagExpressions();
      // A read-only table cannot rebuild, so it uses the interrupted file as it stands and says so
      // in the status text.
      if (index->WasInterrupted() && readOnly) {
        indexStatusText = IndexName() + " was being changed when its program stopped; it is made again at the next open";
      } else if (index->WasInterrupted()) {
        // A change was cut short: the tags are made again from the rows.
        WriteNewIndex(index->Tags(), CurrentTagExprs(), cdxPath);
        index = std::make_unique<IndexFile>();
        index->Open(cdxPath, true);
        index->SetShared(!exclusive);
        LoadTagExpressions();
      }
      indexStatus = XbaseIndexStatus::isAttached;
    } catch (const IndexDamaged& e) {
      // Damage fails the open of a read-only table; a writable one sets the file aside and opens
      // without an index.
      if (readOnly) IoError(ecDataError, e.what());
      SetAside(e.what());
    } catch (const EInOutError& e) {
      if (readOnly) throw;
      SetAside(e.what());
    }
  }

  // ---- Views ----

  bool Visible(uint32_t r) {
    // Deleted rows, flagged '*', are never visible; every other row in range is judged by the
    // filter.
    if (r < 1 || r > recordCount) return false;
    const uint8_t* rec = Record(r);
    if (rec[0] == '*') return false;
    return filter.IsTrue(rec, r);
  }

  // Only meaningful when order > 0; for order 0 it would wrap to the largest size_t.
  size_t TagIndex() const { return static_cast<size_t>(order - 1); }
  bool Descending() const { return order > 0 && index->Tags()[TagIndex()].descending; }

  // Tag-order cursor on the current row, or on the place it would have.
  bool SeekCurrent() {
    // Precondition: order > 0 and a current row. Seeks on (key, record), so among equal keys it
    // finds this row's own entry.
    const auto& te = tagExprs[TagIndex()];
    const auto& tag = index->Tags()[TagIndex()];
    std::string key = te.key.Key(Record(recno), recno, tag.keyLength);
    cursor = index->Seek(TagIndex(), key, recno);
    cursorValid = true;
    // True only when the cursor lands on this row's exact entry; false when the row has no entry,
    // for example when the tag's FOR condition leaves it out, and the cursor then stays where the
    // entry would be.
    return cursor.Valid() && index->At(TagIndex(), cursor).record == recno &&
           index->At(TagIndex(), cursor).key == key;
  }

  void SetCurrent(uint32_t r) {
    // `current` is a copy, so it stays valid even when the block cache is dropped.
    recno = r;
    if (r) {
      const uint8_t* rec = Record(r);
      current.assign(rec, rec + recordLength);
    } else {
      current.clear();
    }
  }

  // Moves in view order from the cursor (tag order) or record (physical).
  // forward: towards the end of the view. `include` takes the start itself.
  uint32_t Scan(bool forward, bool fromEnd) {
    // Physical order steps record numbers one by one, testing each with Visible.
    if (order == 0) {
      if (fromEnd) {
        if (forward) {
          for (uint32_t r = 1; r <= recordCount; ++r) if (Visible(r)) return r;
        } else {
          for (uint32_t r = recordCount; r >= 1; --r) if (Visible(r)) return r;
        }
        return 0;
      }
      if (forward) {
        for (uint32_t r = recno + 1; r <= recordCount; ++r) if (Visible(r)) return r;
      } else {
        for (uint32_t r = recno - 1; r >= 1; --r) if (Visible(r)) return r;
      }
      return 0;
    }
    size_t t = TagIndex();
    // A descending tag turns the view around: Next walks the stored order backwards and Prior
    // walks it forwards.
    bool storedForward = forward != Descending();
    IndexCursor c;
    if (fromEnd) {
      c = storedForward ? index->First(t) : index->Last(t);
    } else {
      // A valid cursor already on the current row is reused; otherwise it is sought again, and
      // when the row has no entry the cursor stands on the entry after where it would be in stored
      // order.
      bool onIt = cursorValid && cursor.Valid() ? index->At(t, cursor).record == recno : SeekCurrent();
      // A seek past the last entry leaves an invalid cursor: going forward in stored order there
      // is nothing, going backward starts at the last entry.
      if (!cursor.Valid()) c = storedForward ? IndexCursor{} : index->Last(t);
      else if (storedForward) c = onIt ? index->Next(t, cursor) : cursor;
      else c = index->Prior(t, cursor);
    }
    // Entries of rows the view hides are skipped; the entry found is kept as the cursor for the
    // next step.
    while (c.Valid()) {
      uint32_t r = index->At(t, c).record;
      if (Visible(r)) {
        cursor = c;
        cursorValid = true;
        return r;
      }
      c = storedForward ? index->Next(t, c) : index->Prior(t, c);
    }
    return 0;
  }

  void MoveFirst() {
    cursorValid = false;
    // bof is set even when a row is found, and eof only when the view is empty.
    uint32_t r = Scan(true, true);
    SetCurrent(r);
    eof = r == 0;
    bof = true;
  }

  void InvalidateView() {
    cursorValid = false;
    visibleValid = false;
  }

  // The whole view is built once and reused until something invalidates it, which walks every row
  // in physical order or every entry of the tag.
  const std::vector<uint32_t>& Visibles() {
    if (visibleValid) return visible;
    visible.clear();
    // A new list means new positions, so PositionOf rebuilds its map.
    positionsValid = false;
    if (order == 0) {
      for (uint32_t r = 1; r <= recordCount; ++r)
        if (Visible(r)) visible.push_back(r);
    } else {
      std::vector<uint32_t> all = index->AllRecords(TagIndex());
      // AllRecords returns stored order; a descending tag is reversed into view order.
      if (Descending()) std::reverse(all.begin(), all.end());
      for (uint32_t r : all)
        if (Visible(r)) visible.push_back(r);
    }
    visibleValid = true;
    return visible;
  }

  // ---- Writing with the tags kept up to date ----

  void UpdateTags(uint32_t r, const uint8_t* oldRec, const uint8_t* newRec) {
    // A null oldRec means a new row; for each tag the entry changes only when membership or key
    // differs.
    if (!index) return;
    const auto& tags = index->Tags();
    for (size_t i = 0; i < tagExprs.size(); ++i) {
      const auto& te = tagExprs[i];
      int L = tags[i].keyLength;
      // Membership in a tag is decided by its FOR condition on the row's bytes.
      bool oldIn = oldRec && te.forCond.IsTrue(oldRec, r);
      bool newIn = newRec && te.forCond.IsTrue(newRec, r);
      std::string oldKey = oldIn ? te.key.Key(oldRec, r, L) : std::string();
      std::string newKey = newIn ? te.key.Key(newRec, r, L) : std::string();
      if (oldIn && newIn && oldKey == newKey) continue;
      if (oldIn) index->Remove(i, oldKey, r);
      if (newIn) {
        // A unique tag keeps the entry it already has for this key; the new row then gets no entry
        // in that tag.
        if (tags[i].unique() && index->ContainsKey(i, newKey)) continue;
        index->Insert(i, newKey, r);
      }
    }
  }

  // Room in the index for the keys of one row, taken before the row is
  // written: a full disk then stops the change before anything is written.
  void ReserveIndexRoom() {
    if (!index) return;
    const int err = index->ReserveForInserts();
    if (err != 0)
      IoError(FileErrorFromErrno(err), "Cannot write " + IndexName() + ": " + std::strerror(err));
  }

  template <class F>
  auto Guarded(F f) -> decltype(f()) {
    try {
      return f();
    } catch (const IndexDamaged& e) {
      if (index) index->EndUpdate();
      SetAside(e.what());
      Notify(XbaseChange::xcReopened);
      IoError(ecDataError, indexStatusText);
    }
  }

  int FieldOf(const std::string& name) const {
    // Names are compared upper-cased, so field lookup ignores letter case; -1 when no field has
    // the name.
    std::string n = Upper(name);
    for (size_t i = 0; i < fields.size(); ++i)
      if (fields[i].name == n) return static_cast<int>(i);
    return -1;
  }

  int CheckField(int f) const {
    if (f < 0 || f >= static_cast<int>(fields.size()))
      BadArgument(Name() + ": there is no field number " + std::to_string(f));
    return f;
  }

  int CheckField(const std::string& name) const {
    int f = FieldOf(name);
    if (f < 0) BadArgument(Name() + ": there is no field named " + name);
    return f;
  }

  // Raw text of a field in the row the caller sees.
  std::string Raw(int f) const {
    // While editing or inserting, values come from the buffer; with no current row the row is
    // empty and every field reads as "".
    const std::vector<uint8_t>& row = state != XbaseEditState::esBrowse ? buffer : current;
    if (row.empty()) return {};
    const FieldLayout& l = layouts[f];
    return std::string(reinterpret_cast<const char*>(row.data() + l.offset), l.width);
  }

  void Put(int f, const std::string& text) {
    // Values go only into the buffer; nothing reaches the file until Post.
    if (state == XbaseEditState::esBrowse)
      BadArgument(Name() + ": a value can only be set after Append or Edit");
    const FieldLayout& l = layouts[f];
    std::string t = text;
    // Padded with spaces or cut to the field's width: "ABC" in a width-5 field becomes "ABC  ".
    t.resize(l.width, ' ');
    std::memcpy(buffer.data() + l.offset, t.data(), l.width);
  }
};

XbaseTable::XbaseTable() : impl_(std::make_unique<Impl>()) {}
XbaseTable::~XbaseTable() {
  impl_->changed = nullptr;  // no notifications from a table being destroyed
  Close();
}

void XbaseTable::OpenReadOnly(const std::filesystem::path& folder, const std::string& fileName) {
  // Open reads this flag to choose a read-only descriptor and read locks; it is cleared again if
  // the open fails.
  impl_->readOnly = true;
  try {
    Open(folder, fileName, false);
  } catch (...) {
    impl_->readOnly = false;
    throw;
  }
}

void XbaseTable::Open(const std::filesystem::path& folder, const std::string& fileName, bool exclusive) {
  // Closing first also drops the other file's locks, because they go with its descriptor.
  Close();
  Impl& t = *impl_;
  t.folder = folder;
  t.dbfPath = FindFileNoCase(folder, fileName);
  t.fd = ::open(t.dbfPath.c_str(), (t.readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  if (t.fd < 0) {
    int err = errno;
    IoError(FileErrorFromErrno(err), "Cannot open " + t.dbfPath.string() + ": " + std::strerror(err));
  }
  t.exclusive = exclusive;
  // Taken without waiting: an exclusive open takes a write lock on the open byte, a shared open a
  // read lock, so a conflicting holder makes the open fail at once.
  int err = LockByte(t.fd, kOpenLockByte, exclusive ? F_WRLCK : F_RDLCK, false);
  if (err == EBADF) err = 0;  // read-only descriptors cannot hold write locks
  if (err != 0) {
    ::close(t.fd);
    t.fd = -1;
    IoError(ecAccessDenied, t.dbfPath.string() + " is in use by another program");
  }
  if (!exclusive) {
    // Reading the header and any repair of the index happen under the
    // write lock, so that no other program changes the files meanwhile.
    int lerr = LockByte(t.fd, kUpdateLockByte, t.readOnly ? F_RDLCK : F_WRLCK, true);
    if (lerr != 0) {
      ::close(t.fd);
      t.fd = -1;
      IoError(ecAccessDenied, "Cannot lock " + t.dbfPath.string() + ": " + std::strerror(lerr));
    }
    t.lockDepth = 1;
    t.lockIsWrite = !t.readOnly;
  }
  try {
    t.ReadHeader(true);
    t.blocks.clear();
    std::string base = t.dbfPath.stem().string();
    // The index file is expected beside the table with the same stem; AttachIndex looks it up in
    // any letter case.
    t.cdxPath = folder / (base + ".CDX");
    t.AttachIndex();
    // A filter set while the table was closed is parsed now against the fields; one that does not
    // parse is dropped quietly.
    if (!t.filterText.empty()) {
      try {
        t.filter = Expression::Parse(t.filterText, t.layouts);
      } catch (const ETvException&) {
        t.filter = Expression();
        t.filterText.clear();
      }
    }
    t.order = 0;
    t.state = XbaseEditState::esBrowse;
    t.InvalidateView();
    t.Guarded([&] { t.MoveFirst(); });
  } catch (...) {
    // On any failure the index, the lock count and the descriptor are released; closing the
    // descriptor also releases both byte locks.
    t.index.reset();
    t.lockDepth = 0;
    ::close(t.fd);
    t.fd = -1;
    throw;
  }
  if (!exclusive) {
    // The update byte is let go once the table is read; the open byte stays held until Close.
    t.lockDepth = 0;
    LockByte(t.fd, kUpdateLockByte, F_UNLCK, false);
  }
  t.Notify(XbaseChange::xcReopened);
}

void XbaseTable::Close() {
  Impl& t = *impl_;
  // A closed table makes this a no-op that sends no notification.
  if (t.fd < 0) return;
  t.index.reset();
  t.tagExprs.clear();
  ::close(t.fd);
  t.fd = -1;
  t.readOnly = false;
  t.blocks.clear();
  t.recno = 0;
  t.current.clear();
  t.buffer.clear();
  t.state = XbaseEditState::esBrowse;
  t.order = 0;
  t.InvalidateView();
  t.Notify(XbaseChange::xcReopened);
}

bool XbaseTable::IsOpen() const { return impl_->fd >= 0; }
bool XbaseTable::IsExclusive() const { return impl_->exclusive; }
std::filesystem::path XbaseTable::FilePath() const { return impl_->dbfPath; }
std::filesystem::path XbaseTable::IndexFilePath() const { return impl_->cdxPath; }
XbaseIndexStatus XbaseTable::IndexStatus() const { return impl_->indexStatus; }
std::string XbaseTable::IndexStatusText() const { return impl_->indexStatusText; }

int XbaseTable::FieldCount() const { return static_cast<int>(impl_->fields.size()); }
// The index is range-checked; a bad number raises EBadArgument.
const XbaseField& XbaseTable::Field(int index) const { return impl_->fields[impl_->CheckField(index)]; }
int XbaseTable::FieldIndex(const std::string& name) const { return impl_->FieldOf(name); }
int XbaseTable::TableTypeByte() const { return impl_->typeByte; }

void XbaseTable::CreateIndexTag(const std::string& tag, const std::string& keyExpression, bool unique,
                                bool descending, const std::string& forCondition) {
  // One tag given as a single-entry list; the braces follow XbaseTagInfo's member order.
  CreateIndexTags({{tag, keyExpression, forCondition, descending, unique}});
}

void XbaseTable::CreateIndexTags(const std::vector<XbaseTagInfo>& tags) {
  Impl& t = *impl_;
  t.RequireOpen();
  // Every tag is validated before the lock is taken or anything is written, so a bad tag leaves
  // the file untouched.
  if (tags.empty()) return;
  // Every tag is checked before anything is written.
  std::vector<IndexTag> headers;
  std::vector<Impl::TagExpr> exprs;
  for (const XbaseTagInfo& info : tags) {
    std::string name = Upper(info.name);
    if (!ValidName(name, 10)) BadArgument(t.Name() + ": \"" + info.name + "\" is not a valid tag name");
    for (const IndexTag& other : headers)
      if (other.name == name) BadArgument(t.Name() + ": the tag " + name + " is given twice");
    Impl::TagExpr te;
    try {
      te.key = Expression::Parse(info.keyExpression, t.layouts);
      te.forCond = Expression::Parse(info.forExpression, t.layouts);
    } catch (const ETvException& e) {
      BadArgument(t.Name() + ", tag " + name + ": " + e.what());
    }
    if (te.key.IsEmpty()) BadArgument(t.Name() + ", tag " + name + ": the key expression is empty");
    // A character key must be at least one character wide.
    if (te.key.Type() == xbase::ValueType::vtChar && te.key.Width() < 1)
      BadArgument(t.Name() + ", tag " + name + ": the key expression gives an empty key");
    if (!te.forCond.IsEmpty() && te.forCond.Type() != xbase::ValueType::vtLogical)
      BadArgument(t.Name() + ", tag " + name + ": the FOR condition is not logical");
    IndexTag it;
    it.name = name;
    it.keyExpression = info.keyExpression;
    it.forExpression = info.forExpression;
    it.keyLength = te.key.KeyLength();
    it.descending = info.descending;
    // Bit 0x01 is set for a unique tag and 0x08 when there is a FOR condition; 0x60 is always set.
    it.options = static_cast<uint8_t>(0x60 | (info.unique ? 0x01 : 0) | (te.forCond.IsEmpty() ? 0 : 0x08));
    it.pad = te.key.PadByte();
    headers.push_back(std::move(it));
    exprs.push_back(std::move(te));
  }
  Impl::OpLock lock(t, true);
  t.Guarded([&] {
    // An index file can be on disk without being attached, for example after CloseIndexFiles; it
    // is attached then, so that its tags are kept rather than written over.
    if (!t.index) {
      std::error_code ec;
      std::filesystem::path found = FindFileNoCase(t.folder, t.cdxPath.filename().string());
      if (std::filesystem::exists(found, ec)) t.AttachIndex();
    }
    if (t.index) {
      for (const auto& existing : t.index->Tags())
        for (const IndexTag& it : headers)
          if (existing.name == it.name) BadArgument(t.Name() + ": the tag " + it.name + " already exists");
    }
    t.Progress(0);
    std::vector<const Impl::TagExpr*> exprPtrs;
    for (const auto& te : exprs) exprPtrs.push_back(&te);
    // With no index file yet, the whole file is built beside the table and renamed into place.
    if (!t.index) {
      // A new index file is written whole beside the table and renamed into
      // place: a stop on the way leaves no index file rather than one with
      // some of the tags.
      t.WriteNewIndex(headers, exprPtrs, t.cdxPath);
      t.index = std::make_unique<IndexFile>();
      t.index->Open(t.cdxPath, true);
      t.index->SetShared(!t.exclusive);
      t.indexStatus = XbaseIndexStatus::isAttached;
      t.indexStatusText.clear();
      // The header flag records that the table has an index file.
      if (!(t.flagsByte & 0x01)) {
        t.flagsByte |= 0x01;
        t.WriteFlags();
      }
    } else {
      std::vector<Impl::TagBuild> builds;
      for (size_t i = 0; i < headers.size(); ++i)
        builds.push_back({exprPtrs[i], headers[i].keyLength, headers[i].unique()});
      // With an existing file the keys are built before the update is marked, so the marked
      // stretch covers only the writing of the tags.
      std::vector<KeyList> keys = t.BuildKeys(builds, 0, 90);
      t.index->BeginUpdate();
      for (size_t i = 0; i < headers.size(); ++i) t.index->AddTag(headers[i], keys[i], t.recordCount);
      t.index->EndUpdate();
    }
    // New tags follow the existing ones, so their numbers start at the old tag count; pads are set
    // before tagExprs grows.
    for (size_t i = 0; i < headers.size(); ++i) t.index->SetPad(t.tagExprs.size() + i, headers[i].pad);
    for (auto& te : exprs) t.tagExprs.push_back(std::move(te));
    // The last tag created becomes the current order.
    t.order = static_cast<int>(t.tagExprs.size());
    t.InvalidateView();
    if (t.recno) t.SetCurrent(t.recno);
    t.Progress(100);
  });
  t.Notify(XbaseChange::xcReopened);
}

int XbaseTable::TagCount() const { return static_cast<int>(impl_->tagExprs.size()); }

XbaseTagInfo XbaseTable::TagInfo(int number) const {
  const Impl& t = *impl_;
  if (number < 1 || number > TagCount()) BadArgument(t.Name() + ": there is no tag number " + std::to_string(number));
  // Tag numbers start at 1; tag n is element n - 1.
  const IndexTag& tag = t.index->Tags()[number - 1];
  return {tag.name, tag.keyExpression, tag.forExpression, tag.descending, tag.unique()};
}

int XbaseTable::SetOrderByNumber(int number) {
  Impl& t = *impl_;
  t.RequireOpen();
  // Order 0 is physical order. Returns the order in force before the call; asking for the current
  // order changes nothing and takes no lock.
  if (number < 0 || number > TagCount()) BadArgument(t.Name() + ": there is no order number " + std::to_string(number));
  int previous = t.order;
  if (number == previous) return previous;
  Impl::OpLock lock(t, false);
  t.order = number;
  t.InvalidateView();
  // A current row the view hides moves the view to its first row; in a tag the row must also have
  // an entry, or the view moves to its first row too. Physical order keeps the row.
  if (t.recno && !t.Visible(t.recno)) t.Guarded([&] { t.MoveFirst(); });
  else if (t.recno && number > 0) {
    bool inTag = t.Guarded([&] { return t.SeekCurrent(); });
    if (!inTag) t.Guarded([&] { t.MoveFirst(); });
  }
  t.Notify(XbaseChange::xcDataChanged);
  return previous;
}

int XbaseTable::SetOrderByName(const std::string& tag) {
  // An empty name selects physical order; names are matched in any letter case.
  if (tag.empty()) return SetOrderByNumber(0);
  int n = OrderNumberOf(tag);
  if (n == 0) BadArgument(impl_->Name() + ": there is no tag named " + tag);
  return SetOrderByNumber(n);
}

int XbaseTable::CurrentOrder() const { return impl_->order; }

int XbaseTable::OrderNumberOf(const std::string& tag) const {
  const Impl& t = *impl_;
  // 0 means no such tag, which is also the number of physical order.
  if (!t.index) return 0;
  std::string n = Upper(tag);
  const auto& tags = t.index->Tags();
  for (size_t i = 0; i < t.tagExprs.size(); ++i)
    if (tags[i].name == n) return static_cast<int>(i + 1);
  return 0;
}

void XbaseTable::CloseIndexFiles() {
  Impl& t = *impl_;
  // The index is only detached; the file and the header flag stay as they are.
  t.index.reset();
  t.tagExprs.clear();
  t.order = 0;
  t.indexStatus = XbaseIndexStatus::isNone;
  t.indexStatusText.clear();
  t.InvalidateView();
  t.Notify(XbaseChange::xcReopened);
}

void XbaseTable::DeleteIndexFile() {
  Impl& t = *impl_;
  t.RequireOpen();
  if (t.readOnly) BadArgument(t.dbfPath.string() + " is open for reading only");
  CloseIndexFiles();
  std::error_code ec;
  // The file is found in any letter case; a file that is not there is not an error, since remove
  // then reports no failure.
  std::filesystem::remove(FindFileNoCase(t.folder, t.cdxPath.filename().string()), ec);
  if (ec) IoError(FileErrorFromErrno(ec.value()), "Cannot delete " + t.cdxPath.string() + ": " + ec.message());
  if (t.flagsByte & 0x01) {
    // The flag is cleared under a write lock only when it was set.
    Impl::OpLock lock(t, true);
    t.flagsByte &= static_cast<uint8_t>(~0x01);
    t.WriteFlags();
  }
}

void XbaseTable::SetFilterExpression(const std::string& expression) {
  Impl& t = *impl_;
  // While closed the text is only stored; Open parses it later.
  if (t.fd < 0) {
    t.filterText = expression;
    return;
  }
  Expression e;
  try {
    e = Expression::Parse(expression, t.layouts);
  } catch (const ETvException& ex) {
    BadArgument(t.Name() + ": filter: " + ex.what());
  }
  // Parsing and type checks come before the lock, so a bad filter leaves the view untouched.
  if (!e.IsEmpty() && e.Type() != xbase::ValueType::vtLogical)
    BadArgument(t.Name() + ": the filter \"" + expression + "\" is not a logical expression");
  Impl::OpLock lock(t, false);
  t.filter = std::move(e);
  t.filterText = expression;
  t.InvalidateView();
  // The current row stays when the new filter still shows it; otherwise the view moves to its
  // first row.
  if (!t.recno || !t.Visible(t.recno)) t.Guarded([&] { t.MoveFirst(); });
  t.Notify(XbaseChange::xcDataChanged);
}

std::string XbaseTable::FilterExpression() const { return impl_->filterText; }

// The number of rows in the view, which also depends on the filter and on deleted rows.
int XbaseTable::FilterCount() { return VisibleCount(); }

int XbaseTable::RecordCount() const { return static_cast<int>(impl_->recordCount); }

int XbaseTable::RecordNumber() const {
  const Impl& t = *impl_;
  // While inserting, or with no current row, gives recordCount + 1, the number a new row would
  // take.
  if (t.state == XbaseEditState::esInsert || t.recno == 0) return static_cast<int>(t.recordCount) + 1;
  return static_cast<int>(t.recno);
}

void XbaseTable::GoToRecord(int recordNumber) {
  Impl& t = *impl_;
  t.RequireOpen();
  Impl::OpLock lock(t, false);
  // The row must exist, not be deleted, pass the filter and, in tag order, have an entry in the
  // tag; each failure raises ERecordNotFound.
  if (recordNumber < 1 || static_cast<uint32_t>(recordNumber) > t.recordCount)
    throw ERecordNotFound(ecRecordNotFound, t.Name() + ": there is no record " + std::to_string(recordNumber));
  if (!t.Visible(static_cast<uint32_t>(recordNumber)))
    throw ERecordNotFound(ecRecordNotFound, t.Name() + ": record " + std::to_string(recordNumber) +
                                                " is deleted or hidden by the filter");
  if (t.order > 0) {
    // recno is set before the seek because SeekCurrent keys on the current record number.
    t.recno = static_cast<uint32_t>(recordNumber);
    bool inTag = t.Guarded([&] { return t.SeekCurrent(); });
    if (!inTag)
      throw ERecordNotFound(ecRecordNotFound, t.Name() + ": record " + std::to_string(recordNumber) +
                                                  " is not in the current order");
  }
  // Moving abandons any edit in progress.
  t.state = XbaseEditState::esBrowse;
  t.SetCurrent(static_cast<uint32_t>(recordNumber));
  t.eof = t.bof = false;
  t.Notify(XbaseChange::xcRowMoved);
}

void XbaseTable::First() {
  Impl& t = *impl_;
  t.RequireOpen();
  Impl::OpLock lock(t, false);
  t.state = XbaseEditState::esBrowse;
  t.Guarded([&] { t.MoveFirst(); });
  t.Notify(XbaseChange::xcRowMoved);
}

void XbaseTable::Last() {
  Impl& t = *impl_;
  t.RequireOpen();
  Impl::OpLock lock(t, false);
  t.state = XbaseEditState::esBrowse;
  t.cursorValid = false;
  // The view's last row; only an empty view leaves bof set, and finding a row clears eof.
  uint32_t r = t.Guarded([&] { return t.Scan(false, true); });
  t.SetCurrent(r);
  t.eof = true;
  t.bof = r == 0;
  if (r) t.eof = false;
  t.Notify(XbaseChange::xcRowMoved);
}

void XbaseTable::Next() {
  Impl& t = *impl_;
  t.RequireOpen();
  Impl::OpLock lock(t, false);
  t.state = XbaseEditState::esBrowse;
  // With no current row, Next stays at the end without scanning.
  if (t.recno == 0) {
    t.eof = true;
    return;
  }
  uint32_t r = t.Guarded([&] { return t.Scan(true, false); });
  t.bof = false;
  // Moving past the last row clears the current row and sets eof.
  if (r == 0) {
    t.eof = true;
    t.SetCurrent(0);
  } else {
    t.SetCurrent(r);
  }
  t.Notify(XbaseChange::xcRowMoved);
}

void XbaseTable::Prior() {
  Impl& t = *impl_;
  t.RequireOpen();
  Impl::OpLock lock(t, false);
  t.state = XbaseEditState::esBrowse;
  uint32_t r;
  // From past the end, Prior goes to the view's last row.
  if (t.recno == 0) {
    t.cursorValid = false;
    r = t.Guarded([&] { return t.Scan(false, true); });
  } else {
    r = t.Guarded([&] { return t.Scan(false, false); });
  }
  t.eof = false;
  // With nothing before, bof is set and the current row stays; eof is also set only if the start
  // was past the end, meaning the view is empty.
  if (r == 0) {
    t.bof = true;
    if (t.recno == 0) t.eof = true;
  } else {
    t.bof = false;
    t.SetCurrent(r);
  }
  t.Notify(XbaseChange::xcRowMoved);
}

// Having no current row also counts as end of file.
bool XbaseTable::Eof() const { return impl_->eof || impl_->recno == 0; }
bool XbaseTable::Bof() const { return impl_->bof; }

int XbaseTable::VisibleCount() {
  Impl& t = *impl_;
  t.RequireOpen();
  Impl::OpLock lock(t, false);
  return static_cast<int>(t.Guarded([&] { return t.Visibles().size(); }));
}

void XbaseTable::GoToPosition(int position) {
  Impl& t = *impl_;
  t.RequireOpen();
  Impl::OpLock lock(t, false);
  // Positions count from 0 in view order; building the view may read every row.
  const auto& v = t.Guarded([&]() -> const std::vector<uint32_t>& { return t.Visibles(); });
  if (position < 0 || position >= static_cast<int>(v.size()))
    throw ERecordNotFound(ecRecordNotFound, t.Name() + ": there is no row at position " + std::to_string(position));
  t.state = XbaseEditState::esBrowse;
  t.SetCurrent(v[position]);
  // The tag cursor is dropped so the next step seeks from the new row.
  t.cursorValid = false;
  t.eof = t.bof = false;
  t.Notify(XbaseChange::xcRowMoved);
}

int XbaseTable::PositionOf(int recordNumber) {
  Impl& t = *impl_;
  t.RequireOpen();
  Impl::OpLock lock(t, false);
  const auto& v = t.Guarded([&]() -> const std::vector<uint32_t>& { return t.Visibles(); });
  // The record-to-position map is built once per view and reused; a record the view hides gives
  // -1.
  if (!t.positionsValid) {
    t.positionOf.clear();
    for (size_t i = 0; i < v.size(); ++i) t.positionOf[v[i]] = static_cast<int>(i);
    t.positionsValid = true;
  }
  auto it = t.positionOf.find(static_cast<uint32_t>(recordNumber));
  return it == t.positionOf.end() ? -1 : it->second;
}

void XbaseTable::Append() {
  Impl& t = *impl_;
  t.RequireOpen();
  // A buffer of spaces with the flag byte blank; no lock and no write until Post, where a
  // read-only table refuses the change.
  t.buffer.assign(t.recordLength, ' ');
  t.state = XbaseEditState::esInsert;
}

void XbaseTable::Edit() {
  Impl& t = *impl_;
  t.RequireOpen();
  // A call while already editing or inserting is ignored.
  if (t.state != XbaseEditState::esBrowse) return;
  if (t.recno == 0) BadArgument(t.Name() + ": there is no current row to edit");
  if (t.readOnly) BadArgument(t.dbfPath.string() + " is open for reading only");
  // The read lock syncs first, so the buffer starts from the row's bytes as they stand in the
  // file.
  Impl::OpLock lock(t, false);
  t.SetCurrent(t.recno);
  t.buffer = t.current;
  t.state = XbaseEditState::esEdit;
}

void XbaseTable::Post() {
  Impl& t = *impl_;
  t.RequireOpen();
  if (t.state == XbaseEditState::esBrowse) return;
  Impl::OpLock lock(t, true);
  t.Guarded([&] {
    // Taken before any write, so a full disk stops the change with the table and index untouched.
    t.ReserveIndexRoom();
    if (t.state == XbaseEditState::esInsert) {
      uint32_t r = t.recordCount + 1;
      // The flag byte is forced blank so a new row is always live.
      t.buffer[0] = ' ';
      // The record (and end mark) first, then the tags, then the count:
      // a stop in between leaves the row out and the tags are made again.
      std::vector<uint8_t> out = t.buffer;
      // The end mark goes after the new row, in the same write.
      out.push_back(0x1A);
      off_t at = static_cast<off_t>(t.headerLength) + static_cast<off_t>(r - 1) * t.recordLength;
      if (!FullWrite(t.fd, out.data(), out.size(), at))
        IoError(FileErrorFromErrno(errno), "Cannot append to " + t.dbfPath.string() + ": " + std::strerror(errno));
      if (t.index) t.index->BeginUpdate();
      t.UpdateTags(r, nullptr, t.buffer.data());
      t.WriteCount(r);
      // Keep the cached block of the new row whole.
      auto blk = t.blocks.find((r - 1) / t.blockRecords);
      if (blk != t.blocks.end()) {
        // A cached block that ends exactly where the new row goes is extended; with 81 rows per
        // block, row 83 needs block 1 to hold 1 row. Any other cached block for it is dropped.
        if (blk->second.size() == static_cast<size_t>((r - 1) % t.blockRecords) * t.recordLength)
          blk->second.insert(blk->second.end(), t.buffer.begin(), t.buffer.end());
        else
          t.blocks.erase(blk);
      }
      if (t.index) t.index->EndUpdate();
      t.recno = r;
    } else {
      // The old bytes are copied first, because WriteRecord overwrites the cached row that Record
      // points into.
      std::vector<uint8_t> old(t.Record(t.recno), t.Record(t.recno) + t.recordLength);
      if (t.index) t.index->BeginUpdate();
      t.WriteRecord(t.recno, t.buffer.data());
      t.UpdateTags(t.recno, old.data(), t.buffer.data());
      if (t.index) t.index->EndUpdate();
    }
    t.state = XbaseEditState::esBrowse;
    t.SetCurrent(t.recno);
    t.eof = t.bof = false;
    // The edited row may have moved in the order or left the filter, so the view is rebuilt on
    // next use.
    t.InvalidateView();
  });
  t.Notify(XbaseChange::xcDataChanged);
}

void XbaseTable::Cancel() {
  Impl& t = *impl_;
  // Discards the buffer; nothing was written, so no lock is taken.
  t.state = XbaseEditState::esBrowse;
  t.buffer.clear();
}

void XbaseTable::Delete() {
  Impl& t = *impl_;
  t.RequireOpen();
  // Deleting during an insert only drops the new row.
  if (t.state == XbaseEditState::esInsert) {
    Cancel();
    return;
  }
  t.state = XbaseEditState::esBrowse;
  if (t.recno == 0) BadArgument(t.Name() + ": there is no current row to delete");
  Impl::OpLock lock(t, true);
  t.Guarded([&] {
    uint32_t r = t.recno;
    std::vector<uint8_t> old(t.Record(r), t.Record(r) + t.recordLength);
    // A row already deleted is left as it is.
    if (old[0] == '*') return;
    // The row after the deleted one becomes current.
    t.cursorValid = false;
    // The next row is found while the row still has its tag entries, so the cursor can step on
    // from it.
    uint32_t next = t.Scan(true, false);
    std::vector<uint8_t> now = old;
    // The row stays in the file, flagged '*', until PackTable removes it.
    now[0] = '*';
    if (t.index) t.index->BeginUpdate();
    t.WriteRecord(r, now.data());
    t.UpdateTags(r, old.data(), now.data());
    if (t.index) t.index->EndUpdate();
    t.InvalidateView();
    t.SetCurrent(next);
    // Deleting the last row of the view leaves no current row and sets eof.
    t.eof = next == 0;
  });
  t.Notify(XbaseChange::xcDataChanged);
}

void XbaseTable::Refresh() {
  Impl& t = *impl_;
  t.RequireOpen();
  // The cache is dropped first; a shared table then re-reads the header through OpLock's sync, and
  // an exclusive one directly below.
  t.blocks.clear();
  Impl::OpLock lock(t, false);
  if (t.exclusive) t.ReadHeader(false);
  t.InvalidateView();
  if (t.recno && t.recno <= t.recordCount) t.SetCurrent(t.recno);
  else t.SetCurrent(0);
  t.Notify(XbaseChange::xcDataChanged);
}

XbaseEditState XbaseTable::State() const { return impl_->state; }

bool XbaseTable::IsDeleted() const {
  const Impl& t = *impl_;
  // Reads the row as last read, not the edit buffer.
  return !t.current.empty() && t.current[0] == '*';
}

std::string XbaseTable::AsString(int field) const {
  const Impl& t = *impl_;
  int f = t.CheckField(field);
  std::string raw = t.Raw(f);
  switch (t.fields[f].type) {
    case 'N':
    // Numbers are trimmed on both sides, everything else only on the right.
    case 'F': return Trim(raw);
    case 'D': return TrimRight(raw);
    default: return TrimRight(raw);
  }
}
std::string XbaseTable::AsString(const std::string& field) const { return AsString(impl_->CheckField(field)); }

bool XbaseTable::AsBoolean(int field) const {
  std::string raw = impl_->Raw(impl_->CheckField(field));
  // T, t, Y or y is true; anything else, blank included, is false.
  return !raw.empty() && (raw[0] == 'T' || raw[0] == 't' || raw[0] == 'Y' || raw[0] == 'y');
}
bool XbaseTable::AsBoolean(const std::string& field) const { return AsBoolean(impl_->CheckField(field)); }

std::string XbaseTable::AsDate(int field) const {
  std::string raw = impl_->Raw(impl_->CheckField(field));
  // Only eight characters that JulianDayOfText accepts as a date are returned; a blank or bad date
  // gives "".
  if (raw.size() < 8 || xbase::JulianDayOfText(raw.data(), 8) == 0) return {};
  return raw.substr(0, 8);
}
std::string XbaseTable::AsDate(const std::string& field) const { return AsDate(impl_->CheckField(field)); }

XbaseDate XbaseTable::AsDateParts(int field) const {
  std::string d = AsDate(field);
  XbaseDate out;
  if (d.size() == 8) {
    // Parts are read from the YYYYMMDD text at offsets 0, 4 and 6; an empty date leaves the
    // default XbaseDate.
    out.year = std::stoi(d.substr(0, 4));
    out.month = std::stoi(d.substr(4, 2));
    out.day = std::stoi(d.substr(6, 2));
  }
  return out;
}
XbaseDate XbaseTable::AsDateParts(const std::string& field) const { return AsDateParts(impl_->CheckField(field)); }

int64_t XbaseTable::AsInteger(int field) const {
  std::string s = Trim(impl_->Raw(impl_->CheckField(field)));
  if (s.empty()) return 0;
  char* end = nullptr;
  // Parsed as a double and cut toward zero: "12.75" gives 12 and "-3.5" gives -3; text that does
  // not start with a number gives 0.
  double v = std::strtod(s.c_str(), &end);
  if (end == s.c_str() || !std::isfinite(v)) return 0;
  // A number wider than 64 bits (a file from elsewhere) gives the nearest.
  if (v >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (v < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}
int64_t XbaseTable::AsInteger(const std::string& field) const { return AsInteger(impl_->CheckField(field)); }

bool XbaseTable::IsBlank(int field) const {
  // Only spaces and NULs counts as blank, so a field of zeros is not blank.
  return Trim(impl_->Raw(impl_->CheckField(field))).empty();
}

void XbaseTable::SetString(int field, const std::string& value) {
  Impl& t = *impl_;
  int f = t.CheckField(field);
  const XbaseField& fd = t.fields[f];
  switch (fd.type) {
    case 'N':
    case 'F': {
      // Blank text clears the field to spaces; otherwise the whole trimmed text must be a finite
      // number, so "12abc" is refused.
      std::string v = Trim(value);
      if (v.empty()) {
        t.Put(f, std::string(fd.width, ' '));
        return;
      }
      char* end = nullptr;
      double d = std::strtod(v.c_str(), &end);
      if (*end != '\0' || !std::isfinite(d))
        BadArgument(t.Name() + ": \"" + value + "\" is not a number for field " + fd.name);
      // Formatted to the field's width and decimals: N(6,2) given "3.14159" stores "  3.14".
      std::string s = FormatNumber(d, fd.width, fd.decimals);
      if (s.empty()) BadArgument(t.Name() + ": " + v + " does not fit field " + fd.name);
      t.Put(f, s);
      return;
    }
    case 'D': SetDate(f, value); return;
    case 'L': {
      // Blank stores a space; a first letter of T, t, Y or y stores "T", and F, f, N or n stores
      // "F".
      std::string v = Trim(value);
      if (v.empty()) t.Put(f, " ");
      else if (std::strchr("TtYy", v[0])) t.Put(f, "T");
      else if (std::strchr("FfNn", v[0])) t.Put(f, "F");
      else BadArgument(t.Name() + ": \"" + value + "\" is not a logical value for field " + fd.name);
      return;
    }
    // C and other types take the text as given, padded or cut to width by Put.
    default: t.Put(f, value); return;
  }
}
void XbaseTable::SetString(const std::string& field, const std::string& value) { SetString(impl_->CheckField(field), value); }

void XbaseTable::SetBoolean(int field, bool value) {
  Impl& t = *impl_;
  // Writes "T" or "F" whatever the field's type.
  t.Put(t.CheckField(field), value ? "T" : "F");
}
void XbaseTable::SetBoolean(const std::string& field, bool value) { SetBoolean(impl_->CheckField(field), value); }

void XbaseTable::SetDate(int field, const std::string& yyyymmdd) {
  Impl& t = *impl_;
  int f = t.CheckField(field);
  std::string v = Trim(yyyymmdd);
  if (v.empty()) {
    t.Put(f, std::string(t.fields[f].width, ' '));
    return;
  }
  // Eight characters that give a day number are needed; the text must then come back unchanged
  // from that day number, so only text CivilFromJulianDay writes back identically is stored.
  if (v.size() != 8 || xbase::JulianDayOfText(v.data(), 8) == 0)
    BadArgument(t.Name() + ": \"" + yyyymmdd + "\" is not a date (YYYYMMDD) for field " + t.fields[f].name);
  int y, m, d;
  xbase::CivilFromJulianDay(xbase::JulianDayOfText(v.data(), 8), y, m, d);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
  if (v != buf) BadArgument(t.Name() + ": \"" + yyyymmdd + "\" is not a real date for field " + t.fields[f].name);
  t.Put(f, v);
}
void XbaseTable::SetDate(const std::string& field, const std::string& yyyymmdd) { SetDate(impl_->CheckField(field), yyyymmdd); }
void XbaseTable::SetDate(int field, const XbaseDate& date) {
  // A blank date clears the field; other dates go through the text checks, so out-of-range parts
  // are refused there.
  if (date.IsBlank()) {
    SetDate(field, std::string());
    return;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", date.year, date.month, date.day);
  SetDate(field, std::string(buf));
}
void XbaseTable::SetDate(const std::string& field, const XbaseDate& date) { SetDate(impl_->CheckField(field), date); }

void XbaseTable::SetInteger(int field, int64_t value) {
  Impl& t = *impl_;
  int f = t.CheckField(field);
  const XbaseField& fd = t.fields[f];
  if (fd.type == 'N' || fd.type == 'F') {
    // Converted to double and formatted like any number; a value too wide for the field is refused
    // rather than cut.
    std::string s = FormatNumber(static_cast<double>(value), fd.width, fd.decimals);
    if (s.empty()) BadArgument(t.Name() + ": " + std::to_string(value) + " does not fit field " + fd.name);
    t.Put(f, s);
  } else if (fd.type == 'C') {
    // A C field takes the decimal text, which must fit the width.
    std::string s = std::to_string(value);
    if (static_cast<int>(s.size()) > fd.width)
      BadArgument(t.Name() + ": " + s + " does not fit field " + fd.name);
    t.Put(f, s);
  } else {
    BadArgument(t.Name() + ": field " + fd.name + " does not hold numbers");
  }
}
void XbaseTable::SetInteger(const std::string& field, int64_t value) { SetInteger(impl_->CheckField(field), value); }

void XbaseTable::PackTable() {
  Impl& t = *impl_;
  t.RequireOpen();
  // Packing replaces the file, so no other program may have it open.
  if (!t.exclusive) BadArgument(t.dbfPath.string() + " must be open exclusively to be packed");
  t.state = XbaseEditState::esBrowse;
  t.Progress(0);
  std::filesystem::path newDbf = t.dbfPath;
  newDbf += ".new";
  // The new table: header, live rows, end mark.
  std::vector<uint8_t> header(t.headerLength);
  // The new file starts from a copy of the current header; only its count and date change.
  if (!FullRead(t.fd, header.data(), t.headerLength, 0))
    IoError(ecReadBeyondEOF, "Cannot read " + t.dbfPath.string());
  int out = ::open(newDbf.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) IoError(FileErrorFromErrno(errno), "Cannot create " + newDbf.string() + ": " + std::strerror(errno));
  uint32_t kept = 0;
  bool ok = true;
  {
    // Each block read keeps its live rows, moved together, and is written
    // in one call. The disk starts writing each block at once, so that the
    // sync before the rename has little left to wait for.
    off_t at = t.headerLength;
    try {
      // Progress runs to 50 when tags must be rebuilt afterwards, else to 100.
      t.ScanBlocks(0, t.index ? 50 : 100, [&](uint8_t* block, uint32_t, uint32_t n) {
        size_t live = 0;
        for (uint32_t i = 0; i < n; ++i) {
          uint8_t* rec = block + static_cast<size_t>(i) * t.recordLength;
          if (rec[0] == '*') continue;
          // Live rows move down within the block, so the source never lies before the target and
          // memmove handles the overlap.
          if (live != i) std::memmove(block + live * t.recordLength, rec, t.recordLength);
          ++live;
        }
        kept += static_cast<uint32_t>(live);
        const size_t bytes = live * t.recordLength;
        // After a failed write the remaining blocks are still read and counted but not written;
        // `ok` reports the failure afterwards.
        if (!ok || bytes == 0) return;
        ok = FullWrite(out, block, bytes, at);
        // Starts writeback of the block without waiting, so the fsync below has less left to do.
        if (ok) ::sync_file_range(out, at, static_cast<off_t>(bytes), SYNC_FILE_RANGE_WRITE);
        at += static_cast<off_t>(bytes);
      });
    } catch (...) {
      // A row that cannot be read: the half-written new table goes.
      ::close(out);
      ::unlink(newDbf.c_str());
      throw;
    }
    for (int i = 0; i < 4; ++i) header[4 + i] = static_cast<uint8_t>(kept >> (8 * i));
    TodayBytes(&header[1], t.typeByte >= 0x30 && t.typeByte <= 0x32);
    uint8_t eofMark = 0x1A;
    // The end mark after the last row, then the header with the new count written last.
    ok = ok && FullWrite(out, &eofMark, 1, at) && FullWrite(out, header.data(), header.size(), 0);
    ok = ok && ::fsync(out) == 0;
  }
  // Taken before close, which could change errno.
  int err = errno;
  ::close(out);
  if (!ok) {
    ::unlink(newDbf.c_str());
    IoError(FileErrorFromErrno(err), "Cannot write " + newDbf.string() + ": " + std::strerror(err));
  }
  // Switch to the new table, then make its tags.
  std::vector<IndexTag> tags;
  std::vector<Impl::TagExpr> exprs;
  if (t.index) {
    tags = t.index->Tags();
    exprs = std::move(t.tagExprs);
    // A stop between the renames below leaves an index marked as being
    // changed; the next open then makes it again from the packed rows.
    t.index->BeginUpdate();
    t.index.reset();
  }
  // After the rename the path names the packed file, while the old descriptor still refers to the
  // old one.
  if (::rename(newDbf.c_str(), t.dbfPath.c_str()) != 0) {
    err = errno;
    ::unlink(newDbf.c_str());
    IoError(FileErrorFromErrno(err), "Cannot replace " + t.dbfPath.string() + ": " + std::strerror(err));
  }
  int nfd = ::open(t.dbfPath.c_str(), O_RDWR | O_CLOEXEC);
  if (nfd < 0) IoError(FileErrorFromErrno(errno), "Cannot open " + t.dbfPath.string());
  ::close(t.fd);
  t.fd = nfd;
  // The exclusive open lock went with the old descriptor and is taken again on the new one.
  LockByte(t.fd, kOpenLockByte, F_WRLCK, false);
  t.blocks.clear();
  // Takes the packed row count; the lengths must match those already kept.
  t.ReadHeader(false);
  if (!tags.empty()) {
    std::vector<const Impl::TagExpr*> ptrs;
    for (const auto& e : exprs) ptrs.push_back(&e);
    auto outer = t.progress;
    // WriteNewIndex reports 0 to 90; this maps it to 50 to 95, and the outer handler is put back
    // on every path.
    t.progress = [&](int p) { if (outer) outer(50 + p / 2); };
    try {
      t.WriteNewIndex(tags, ptrs, t.cdxPath);
    } catch (...) {
      t.progress = outer;
      throw;
    }
    t.progress = outer;
    int keepOrder = t.order;
    // Reattaching opens the rebuilt file and parses its tags again; the order is kept if its tag
    // still exists.
    t.AttachIndex();
    t.order = keepOrder <= static_cast<int>(t.tagExprs.size()) ? keepOrder : 0;
  }
  t.InvalidateView();
  t.Guarded([&] { t.MoveFirst(); });
  t.Progress(100);
  t.Notify(XbaseChange::xcReopened);
}

std::string XbaseTable::RecordBytes(int recordNumber) {
  Impl& t = *impl_;
  t.RequireOpen();
  Impl::OpLock lock(t, false);
  if (recordNumber < 1 || static_cast<uint32_t>(recordNumber) > t.recordCount)
    throw ERecordNotFound(ecRecordNotFound, t.Name() + ": there is no record " + std::to_string(recordNumber));
  // The raw row from the cache, flag byte included.
  const uint8_t* r = t.Record(static_cast<uint32_t>(recordNumber));
  return std::string(reinterpret_cast<const char*>(r), t.recordLength);
}

std::vector<int> XbaseTable::TagRecords(int number) {
  Impl& t = *impl_;
  t.RequireOpen();
  if (number < 1 || number > TagCount()) BadArgument(t.Name() + ": there is no tag number " + std::to_string(number));
  Impl::OpLock lock(t, false);
  std::vector<uint32_t> all = t.Guarded([&] { return t.index->AllRecords(static_cast<size_t>(number - 1)); });
  // Stored order is reversed for a descending tag; the list is not filtered by the view.
  if (t.index->Tags()[number - 1].descending) std::reverse(all.begin(), all.end());
  return std::vector<int>(all.begin(), all.end());
}

std::vector<std::string> XbaseTable::VerifyIndex() {
  Impl& t = *impl_;
  t.RequireOpen();
  std::vector<std::string> faults;
  if (!t.index) return faults;
  Impl::OpLock lock(t, false);
  // A copy of the tag headers, so the loop below keeps its own list.
  const auto tags = t.index->Tags();
  // The keys each tag should hold, from one pass over the rows (unique
  // tags are checked entry by entry below).
  std::vector<Impl::TagBuild> builds;
  for (size_t i = 0; i < tags.size(); ++i)
    if (!tags[i].unique()) builds.push_back({&t.tagExprs[i], tags[i].keyLength, false});
  std::vector<KeyList> wanted = t.BuildKeys(builds, 0, 0);
  size_t nextWanted = 0;
  for (size_t i = 0; i < tags.size(); ++i) {
    KeyList stored;
    std::vector<std::string> f;
    try {
      // Faults in the stored tree, reported or thrown as damage, are listed and the tag's contents
      // are not compared.
      f = t.index->CheckTree(i, &stored);
    } catch (const IndexDamaged& e) {
      f.push_back(e.what());
    }
    // nextWanted moves only for non-unique tags, matching the order in which builds was filled.
    const KeyList* want = tags[i].unique() ? nullptr : &wanted[nextWanted++];
    faults.insert(faults.end(), f.begin(), f.end());
    if (!f.empty()) continue;
    if (!want) {
      // A unique tag keeps one row per key; after changes that row need
      // not be the lowest, so each entry is checked against its own row.
      for (size_t k = 0; k < stored.Count(); ++k) {
        uint32_t r = stored.records[k];
        const auto& te = t.tagExprs[i];
        if (r < 1 || r > t.recordCount || !te.forCond.IsTrue(t.Record(r), r) ||
            te.key.Key(t.Record(r), r, tags[i].keyLength) != stored.Key(k) ||
            (k > 0 && stored.Key(k - 1) == stored.Key(k))) {
          faults.push_back("tag " + tags[i].name + ": the entry for record " + std::to_string(r) +
                           " does not match the row");
          break;
        }
      }
      continue;
    }
    // Stored and rebuilt lists must agree in count, then entry by entry; only the first difference
    // in each tag is reported.
    if (want->Count() != stored.Count()) {
      faults.push_back("tag " + tags[i].name + ": holds " + std::to_string(stored.Count()) +
                       " keys, the rows give " + std::to_string(want->Count()));
      continue;
    }
    for (size_t k = 0; k < want->Count(); ++k) {
      if (want->Key(k) != stored.Key(k) || want->records[k] != stored.records[k]) {
        faults.push_back("tag " + tags[i].name + ": key " + std::to_string(k + 1) + " (record " +
                         std::to_string(stored.records[k]) + ") differs from the row's key (record " +
                         std::to_string(want->records[k]) + ")");
        break;
      }
    }
  }
  return faults;
}

void XbaseTable::SetProgressHandler(std::function<void(int percent)> handler) {
  // Called with a percentage during CreateIndexTags, PackTable and rebuilds.
  impl_->progress = std::move(handler);
}

void XbaseTable::SetChangeHandler(std::function<void(XbaseChange)> handler) {
  // Called with the kind of each change; the destructor clears it before closing.
  impl_->changed = std::move(handler);
}

void XbaseTable::DisableNotifications() { ++impl_->notifyDisabled; }

void XbaseTable::EnableNotifications() {
  Impl& t = *impl_;
  // Only the outermost enable sends anything, and only if something was held back, as one
  // xcReopened.
  if (t.notifyDisabled > 0 && --t.notifyDisabled == 0 && t.notifyPending) {
    t.notifyPending = false;
    if (t.changed) t.changed(XbaseChange::xcReopened);
  }
}

}  // namespace tv
