// The fax engine against a modem that answers from a script of arbitrary
// replies: text lines, HDLC frames (truncated, longer than the reply line,
// with stray DLE sequences), page data, floods and silences, for both state
// machines and the three fax classes, on virtual time. The engine must
// never crash, spin or wait for ever: once the script is spent the run must
// end (or, receiving, wait for the next RING), and every fax file it wrote
// must hold the pages its header counts.
//
// Input: a settings byte, then the script (engine_modem_script.h).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include "engine/receive/receive.h"
#include "engine/session/fax_session.h"
#include "engine/transmit/transmit.h"
#include "fuzz/engine_modem_script.h"
#include "images/apf/apf_file.h"
#include "tests/support/engine/apf_pages.h"
#include "tests/support/engine/test_owners.h"
#include "fuzz/fuzz_file.h"

namespace fs = std::filesystem;

namespace {

enum : uint8_t {
  kReceive = 1,      // a receive session (a send session otherwise)
  kClassBits = 6,    // (settings >> 1) & 3: Class 1, Class 2, Class 2.0, detect
  kFinePage = 8,     // the fax to send starts with a fine page
  kSoftwareFlow = 16,
  kCover = 32,       // a text cover goes first
  kHeader = 64,      // pages carry a header line
  kSlow = 128,       // DesiredBPS 4800 (14400 otherwise)
};

// A received file holds every page its header counts, each within the file.
void CheckReceivedFile(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  Check(f != nullptr);
  tv::ApfFileHeader header;
  Check(tv::ReadApfFileHeader(f, header) == 0);
  const auto size = static_cast<uint64_t>(fs::file_size(path));
  for (int page = 1; page <= header.pageCount; ++page) {
    tv::ApfPageHeader pageHeader;
    Check(tv::SeekApfPage(f, header, page, pageHeader) == 0);
    Check(static_cast<uint64_t>(std::ftell(f)) + pageHeader.dataLength <= size);
  }
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t settings = data[0];
  const fs::path& dir = tv::fuzz::ScratchFolder();
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) fs::remove(entry.path(), ec);

  tv::fuzzing::ScriptedFaxModem modem(data + 1, size - 1);
  const int classes[] = {tv::kFaxClass1, tv::kFaxClass2, tv::kFaxClass20, tv::kFaxClassDetect};
  const int faxClass = classes[(settings >> 1) & 3];
  std::unique_ptr<tv::FaxSession> session;

  if (settings & kReceive) {
    tv::test::ReceiveOwner owner;
    owner.dir = dir;
    if (tv::CreateReceiveSession(session, "FUZZ RX", &modem, &owner) != 0) return 0;
    session->common.faxClass = faxClass;
    tv::SetDesiredBps(*session, (settings & kSlow) ? 4800 : 14400);
    tv::SetSessionFlags(*session, tv::ffExitOnError |
                                      ((settings & kSoftwareFlow) ? tv::ffSoftwareFlow : 0));
    tv::SetOneFax(*session, true);
    tv::StartReceive(*session);
    const bool ended = modem.Play([&] { return owner.finished; });
    // A receiver left without a call waits for the next RING; any other
    // wait must have ended with the run.
    if (std::getenv("TELVANE_FUZZ_TRACE"))
      std::fprintf(stderr, "end: state %d, finish code %d, files %zu\n", session->state,
                   owner.finishCode, owner.files.size());
    Check(ended || session->state == 8);
    for (const std::string& file : owner.files) CheckReceivedFile(file);
    session.reset();
  } else {
    tv::test::TransmitOwner owner;
    owner.faxFiles = {tv::test::WriteApf(
        dir / "SEND.APF", {static_cast<uint16_t>((settings & kFinePage) ? tv::pfHighRes : 0), 0})};
    if (tv::CreateSendSession(session, "FUZZ TX", &modem, &owner) != 0) return 0;
    session->common.faxClass = faxClass;
    tv::SetDesiredBps(*session, (settings & kSlow) ? 4800 : 14400);
    tv::SetSessionFlags(*session, tv::ffExitOnError |
                                      ((settings & kSoftwareFlow) ? tv::ffSoftwareFlow : 0));
    if (settings & kHeader) tv::SetHeaderLine(*session, "$D $T $I page $P of $N");
    if (settings & kCover) {
      const fs::path cover = dir / "COVER.TXT";
      std::FILE* f = std::fopen(cover.c_str(), "w");
      if (f) {
        std::fputs("To: $R\nFrom: $F\n\nA cover page.\n", f);
        std::fclose(f);
      }
      owner.coverFile = cover.string();
    }
    tv::StartTransmit(*session);
    const bool ended = modem.Play([&] { return owner.finished; });
    if (std::getenv("TELVANE_FUZZ_TRACE"))
      std::fprintf(stderr, "end: state %d, finish code %d, sent %d\n", session->state,
                   owner.finishCode, static_cast<int>(owner.logs.size()));
    Check(ended);
    session.reset();
  }
  return 0;
}
