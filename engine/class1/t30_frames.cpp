/*
 * Builds T.30 control frames for a Class 1 modem and reads received ones back into the session.
 * EncodeFrame and StationIdField build outgoing frames. ParseReceivedFrame finds the frame in the
 * received octets and records its final bit and control field. It then takes the remote id,
 * capabilities, CFR and retrain flags from the frame, or reports a DIS the page cannot use or a
 * DCN.
 */
#include "engine/class1/t30_frames.h"

#include "engine/class1/t30_capabilities.h"
#include "engine/modem/modem_strings.h"
#include "engine/session/fax_records.h"
#include "engine/session/fax_session.h"
#include "engine/session/fax_status.h"
#include "platform/core/error_codes.h"

namespace tv {

namespace {

// Octets in a CSI / TSI information field.
constexpr size_t kIdLength = 20;
// Only the first octets of a frame are read; longer frames are cut.
constexpr size_t kFrameOctetsRead = 24;

}  // namespace

std::vector<uint8_t> EncodeFrame(uint8_t control, bool final,
                                 const std::vector<uint8_t>& info) {
  std::vector<uint8_t> out;
  out.reserve(info.size() + 8);
  auto put = [&out](uint8_t octet) {
    out.push_back(octet);
    // Only frame octets are doubled; the closing DLE ETX below is written once. Example: info
    // {0x10, 0x41} becomes 0x10 0x10 0x41.
    if (octet == kDLE) out.push_back(kDLE);
  };
  put(0xFF);
  put(final ? 0x13 : 0x03);
  put(control);
  for (uint8_t octet : info) put(octet);
  out.push_back(kDLE);
  out.push_back(kETX);
  return out;
}

std::vector<uint8_t> StationIdField(const std::string& id) {
  std::string cut = id.substr(0, kIdLength);
  // Example: "123" gives 17 blanks, then '3', '2', '1', 20 octets in all.
  std::vector<uint8_t> field(kIdLength - cut.size(), ' ');
  for (auto it = cut.rbegin(); it != cut.rend(); ++it)
    field.push_back(static_cast<uint8_t>(*it));
  return field;
}

std::string StationIdFromField(const uint8_t* field, size_t size) {
  if (size > kIdLength) size = kIdLength;
  std::string id;
  // The field's leading blanks come out as trailing blanks of the id: 17 blanks then "321" give
  // "123" and 17 blanks.
  for (size_t i = size; i > 0; --i) id.push_back(static_cast<char>(field[i - 1]));
  return PrintableStationId(id);
}

int ParseReceivedFrame(FaxSession& session, const std::string& received) {
  FaxModemData& modem = session.modem;
  size_t start = 0;
  while (start + 1 < received.size() && static_cast<uint8_t>(received[start]) != 0xFF) ++start;
  std::string frame = received.substr(start, kFrameOctetsRead);
  if (frame.size() < 3) return ecOK;
  // Octets past the end read as 0, so a short DIS or DCS decodes with zero capability bits.
  auto octet = [&frame](size_t i) -> uint8_t {
    return i < frame.size() ? static_cast<uint8_t>(frame[i]) : 0;
  };
  // 0x13 marks the final frame, 0x03 a non-final one.
  modem.finalFrame = (octet(1) & 0x10) != 0;
  uint8_t control = octet(2);
  modem.lastControl = control;
  const uint8_t* info = reinterpret_cast<const uint8_t*>(frame.data()) + 3;
  size_t infoSize = frame.size() - 3;
  if (control == fcfMCF || control == fcfRTP) return ecOK;
  // Clearing the low bit lets each case match both values: 0x42 and 0x43 are TSI, 0x82 and 0x83
  // are DCS.
  switch (control & 0xFE) {
    case fcfCSI:
    case fcfTSI & 0xFE:
      session.common.remoteId = StationIdFromField(info, infoSize);
      SetFaxStatus(session, fsGotStationId);
      break;
    case fcfFTT:
    case fcfRTN:
      modem.retrain = true;
      break;
    case fcfDIS:
      // DecodeDis runs first so that the check below sees this DIS's remoteFine and remoteWide.
      DecodeDis(modem, octet(4), octet(5));
      if ((modem.fineInUse && !modem.remoteFine) || (modem.wideInUse && !modem.remoteWide)) {
        ReportFaxError(session, ecFaxBadMachine);
        return ecFaxBadMachine;
      }
      SetFaxStatus(session, fsConnectionParams);
      break;
    case fcfDCS & 0xFE:
      DecodeDcs(modem, octet(4), octet(5));
      SetFaxStatus(session, fsConnectionParams);
      break;
    case fcfCFR:
      modem.cfrReceived = true;
      break;
    case fcfDCN & 0xFE:
      return ecCancelRequested;
    default:
      break;
  }
  return ecOK;
}

}  // namespace tv
