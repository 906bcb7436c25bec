/*
 * Page data goes from the transmit machine through these functions: each call packs its bytes with
 * the session's LinePacker, takes out the whole bytes, doubles every 0x10 into pendingOut and
 * writes as much as the port has room for. StartCodedData gives each page a fresh packer, so no
 * bits are left over from the page before. EndCodedData sends the last partial byte. Bytes the
 * port has no room for stay in pendingOut and go first at the next FlushPending.
 */
#include "engine/transmit/page_output.h"

#include <algorithm>

#include "engine/files/header_line.h"
#include "engine/session/fax_records.h"
#include "engine/transmit/line_packer.h"
#include "platform/core/error_codes.h"

namespace tv {

namespace {

// EOL and the white run of a whole line (1728: make-up 1728 + terminating
// 0; 2048: make-up 1984 + terminating 64), zero fill, in the modem's bit order.
const std::vector<uint8_t> kWhiteLine = {0x00, 0x80, 0xB2, 0x59, 0x01, 0x00};
const std::vector<uint8_t> kWideWhiteLine = {0x00, 0x80, 0x80, 0xCC, 0x0A, 0x00};

// Queues bytes for the modem with every 0x10 doubled.
void QueueCoded(FaxSession& s, const std::vector<uint8_t>& data) {
  for (uint8_t byte : data) {
    s.pendingOut.push_back(byte);
    // A doubled 0x10 reaches the modem as one data byte, not as the start of a DLE command such as
    // the DLE ETX that ends the data.
    if (byte == 0x10) s.pendingOut.push_back(0x10);
  }
  FlushPending(s);
}

LinePacker& PackerOf(FaxSession& s) {
  // A send without StartCodedData still gets a packer here.
  if (!s.packer) s.packer = std::make_unique<LinePacker>();
  return *s.packer;
}

}  // namespace

bool FlushPending(FaxSession& s) {
  if (s.pendingOut.empty()) return true;
  FaxPort* port = s.common.port;
  // A negative room is clamped to zero, so nothing is written and false comes back.
  size_t room = static_cast<size_t>(std::max(0, port->OutputRoom()));
  size_t n = std::min(room, s.pendingOut.size());
  // Only a write that returns ecOK erases bytes. After any other result they all stay for the next
  // call.
  if (n > 0 && port->WriteBlock(s.pendingOut.data(), n) == ecOK)
    s.pendingOut.erase(s.pendingOut.begin(), s.pendingOut.begin() + static_cast<long>(n));
  return s.pendingOut.empty();
}

void StartCodedData(FaxSession& s) { s.packer = std::make_unique<LinePacker>(); }

int SendCodedData(FaxSession& s, const std::vector<uint8_t>& data) {
  LinePacker& packer = PackerOf(s);
  packer.AddBytes(data.data(), data.size());
  // AddBytes fills to a whole byte first, so TakeBytes leaves nothing behind here.
  QueueCoded(s, packer.TakeBytes());
  return ecOK;
}

int SendCodedLine(FaxSession& s, const std::vector<uint8_t>& line) {
  const FaxModemData& m = s.modem;
  LinePacker& packer = PackerOf(s);
  const int width = m.pageWide ? 2048 : 1728;
  // The minimum counts the EOL too. For example, minimumBytes 20 gives 160 bits, so a 40-bit line
  // gets 120 zero bits.
  if (!packer.AddLine(line.data(), line.size(), width, 8 * m.minimumBytes)) {
    std::vector<uint8_t> padded = line;
    if (static_cast<int>(padded.size()) < m.minimumBytes) padded.resize(m.minimumBytes, 0);
    packer.AddBytes(padded.data(), padded.size());
  }
  // Bits after the last whole byte stay in the packer and go out at the front of the next line.
  QueueCoded(s, packer.TakeBytes());
  return ecOK;
}

void EndCodedData(FaxSession& s) {
  LinePacker& packer = PackerOf(s);
  packer.FillToByte();
  QueueCoded(s, packer.TakeBytes());
}

int SendEngineLine(FaxSession& s, const std::vector<uint8_t>& line) {
  // A 6-byte white line with minimumBytes 20 counts as 20.
  const size_t counted = std::max<size_t>(line.size(), static_cast<size_t>(s.modem.minimumBytes));
  s.common.bytesTransferred += static_cast<long>(counted);
  return SendCodedLine(s, line);
}

int SendWhiteLines(FaxSession& s, int n) {
  const std::vector<uint8_t>& line = s.modem.pageWide ? kWideWhiteLine : kWhiteLine;
  for (int i = 0; i < n; ++i) {
    int rc = SendEngineLine(s, line);
    if (rc != ecOK) return rc;
  }
  return ecOK;
}

int SendTextRows(FaxSession& s, const std::string& text, int heightCode) {
  if (!s.renderer) return ecOK;
  std::vector<std::vector<uint8_t>> rows;
  int rc = s.renderer->Render(text, heightCode, s.modem.pageResolution == '1', s.modem.pageWide,
                              rows);
  if (rc != ecOK) return rc;
  for (const auto& row : rows) {
    rc = SendEngineLine(s, row);
    if (rc != ecOK) return rc;
  }
  return ecOK;
}

}  // namespace tv
