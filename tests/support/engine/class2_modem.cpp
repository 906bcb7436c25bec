/*
 * Emulates a Class 2 or Class 2.0 fax modem on virtual time. WriteBlock reads the engine's bytes
 * either as AT command lines, which Command dispatches, or as DLE-coded page data after AT+FDT.
 * Every answer is queued through Reply or ReplyBytes with a delay that counts from the previous
 * queued reply. For sending, the steps run ATD, then AT+FDT, then the page's DLE end (PageSent),
 * then AT+FET (PostPage) on Class 2 only. For receiving, they run Ring, ATA, AT+FDR
 * (NextDelivery), then the engine's DC2 (Deliver).
 */
#include "tests/support/engine/class2_modem.h"

#include <algorithm>
#include <cstdlib>

#include "platform/serial/serial_port.h"

namespace tv::test {

namespace {
constexpr uint8_t kDle = 0x10, kEtx = 0x03, kXon = 0x11, kDc2 = 0x12;

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }
}  // namespace

// Rings come every 3 s, whatever the modem is answering.
void Class2Modem::Ring(int64_t firstMs) {
  // These bytes go into scheduled_ directly and do not move lastReplyAt_, so later replies are not
  // queued behind them. Two more than remote_.rings are scheduled: rings=1 with firstMs=3000 gives
  // RINGs at 3000, 6000 and 9000 ms.
  const std::string ring = "\r\nRING\r\n";
  for (int i = 0; i < remote_.rings + 2; ++i)
    scheduled_.emplace(now_ + firstMs + 3000 * i, std::vector<uint8_t>(ring.begin(), ring.end()));
}

int Class2Modem::WriteBlock(const uint8_t* bytes, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    uint8_t byte = bytes[i];
    if (inData_) {
      // A page's first byte records its delay. A negative value means the engine wrote data before
      // the CONNECT was due.
      if (data_.empty() && !dle_) dataDelays.push_back(now_ - connectAt_);
      if (dle_) {
        dle_ = false;
        // Any other byte after a DLE is kept as data and the DLE is dropped.
        if (byte == kEtx || byte == ',' || byte == '.' || byte == ';') {
          inData_ = false;
          PageSent(byte);
        } else {
          data_.push_back(byte);  // DLE DLE: one 0x10
        }
      } else if (byte == kDle) {
        dle_ = true;
      } else {
        data_.push_back(byte);
      }
      continue;
    }
    // DC2 is counted only outside page data. It starts a delivery only after AT+FDR's CONNECT.
    if (byte == kDc2) {
      ++dc2Count;
      if (awaitDc2_) {
        awaitDc2_ = false;
        Deliver();
      }
    } else if (byte == '\r') {
      std::string command = line_;
      line_.clear();
      if (StartsWith(command, "AT")) Command(command);  // a modem ignores other lines
    } else if (byte != '\n') {
      line_.push_back(static_cast<char>(byte));
      if (line_ == "+++") {  // the escape has no carriage return
        // It is recorded but never reaches Command, so it gets no reply.
        commands.push_back(line_);
        line_.clear();
      }
    }
  }
  return 0;
}

void Class2Modem::Command(const std::string& command) {
  commands.push_back(command);
  // Echo is checked before ATE0 clears it, so the ATE0 line itself is still echoed.
  if (echo_) {
    std::string echo = command + "\r";
    ReplyBytes(std::vector<uint8_t>(echo.begin(), echo.end()), 5);
  }
  if (StartsWith(command, "ATE0")) echo_ = false;
  // This test comes before every other case, so it can refuse ATD, ATA or AT+FDT as well.
  if (!remote_.errorCommand.empty() && StartsWith(command, remote_.errorCommand.c_str())) {
    Reply("ERROR");
  } else if (command == "AT+FCLASS=?") {
    Reply(remote_.fclassReply);
    Reply("OK", 5);
  } else if (StartsWith(command, "ATD")) {
    Dial();
  } else if (command == "AT+FDT") {
    ++sends_;
    // Because the test is >=, every AT+FDT after that many pages gets ERROR. A value of 0 turns
    // this off.
    if (remote_.hangupAfterPage > 0 && static_cast<int>(pages.size()) >= remote_.hangupAfterPage) {
      Reply("ERROR");  // the call is over
      return;
    }
    // sends_ is already 1 at the first AT+FDT, so hangupAtSend=0 never matches.
    if (sends_ == remote_.hangupAtSend) {
      Reply(remote_.class20 ? "+FHS:50" : "+FHNG:50", 2000);
      Reply("ERROR", 5);
      return;
    }
    // Delays chain from the previous reply: DCS comes 1500 ms after it and CONNECT 20 ms after
    // that. connectAt_ therefore reads the CONNECT's own time.
    Reply(Name("+FDCS:", "+FCS:") + (params_.empty() ? remote_.sessionParams : params_), 1500);
    Reply("CONNECT", 20);
    connectAt_ = lastReplyAt_;
    if (!remote_.class20 && remote_.xon) {
      ++xonWaits;
      // A delay of 0 puts the XON at the same moment as CONNECT.
      ReplyBytes({kXon}, remote_.xonWithConnect ? 0 : 30);
    }
    // Data mode starts as soon as the command is taken, before the CONNECT is delivered.
    inData_ = true;
    dle_ = false;
    data_.clear();
  } else if (StartsWith(command, Name("AT+FDIS=", "AT+FIS=").c_str())) {
    params_ = command.substr(command.find('=') + 1);  // the next +FDCS / +FCS
    Reply("OK");
  } else if (StartsWith(command, "AT+FET=")) {
    // Offset 7 skips the text "AT+FET=".
    PostPage(std::atoi(command.c_str() + 7));
  } else if (command == "AT+FPS?") {
    // With no page sent yet, size()-1 wraps to a huge index, and StatusOf answers 1.
    Reply("+FPS:" + std::to_string(StatusOf(pages.size() - 1)) + ",0,0,0,0");
    Reply("OK", 5);
  } else if (command == "ATA") {
    // This drops everything still scheduled, both the remaining RINGs and any pending replies.
    scheduled_.clear();
    Reply(Name("+FCON", "+FCO"), 3000);
    if (!remote_.tsi.empty()) Reply(Name("+FTSI:", "+FTI:") + remote_.tsi, 100);
    Reply(Name("+FDCS:", "+FCS:") + remote_.callerParams, 100);
    Reply("OK", 10);
  } else if (command == "AT+FDR") {
    NextDelivery();
  } else {
    Reply("OK");
  }
}

void Class2Modem::Dial() {
  // The count includes this command, which Command has already recorded, so the first ATD gets
  // index 0.
  size_t dial = static_cast<size_t>(std::count_if(commands.begin(), commands.end(),
                                                  [](const std::string& c) {
                                                    return StartsWith(c, "ATD");
                                                  })) - 1;
  if (dial < remote_.dialResults.size() && !remote_.dialResults[dial].empty()) {
    Reply(remote_.dialResults[dial], 2000);
    return;
  }
  if (remote_.connectReport) Reply(Name("+FCON", "+FCO"), 4000);
  if (!remote_.csi.empty()) Reply(Name("+FCSI:", "+FCI:") + remote_.csi, 200);
  // Without the connect report, DIS waits 4000 ms, so the call still takes about 4 s to answer.
  Reply(Name("+FDIS:", "+FIS:") + remote_.remoteCaps, remote_.connectReport ? 50 : 4000);
  Reply("OK", 10);
}

// The engine ended a page: Class 2 waits for AT+FET, Class 2.0 answers at
// once with the far end's verdict.
void Class2Modem::PageSent(uint8_t end) {
  pages.push_back(data_);
  pageEnds.push_back(end);
  data_.clear();
  // The page time at 9600 bit/s plus 200 ms. For example, 1200 bytes gives 1200*8000/9600 + 200 =
  // 1200 ms.
  int64_t sendMs = static_cast<int64_t>(pages.back().size()) * 8000 / 9600 + 200;
  if (!remote_.class20) {
    Reply("OK", sendMs);
    return;
  }
  // Here the test is equality, so the hang-up replaces only that page's answer.
  if (static_cast<int>(pages.size()) == remote_.hangupAfterPage) {
    Reply("+FHS:50", sendMs + 1000);
    Reply("ERROR", 5);
    return;
  }
  int status = StatusOf(pages.size() - 1);
  std::string report = "+FPS:" + std::to_string(status) + ",0,0,0,0";
  // Statuses 1, 2 and 3 are reported only with statusReports. Any other status is always reported.
  if (remote_.statusReports || (status != 1 && status != 2 && status != 3))
    Reply(report, sendMs + 1000);
  if (status == 2 && !remote_.refusalOk) {
    Reply("ERROR", sendMs + 1000);
    return;
  }
  // Delays add up. With statusReports, status 1 and end '.', +FPS comes at sendMs+1000 and +FHS:00
  // a further sendMs+500 after it.
  if (end == '.' && (status == 1 || status == 3)) Reply("+FHS:00", sendMs + 500);
  Reply("OK", 5);
}

void Class2Modem::PostPage(int code) {
  if (static_cast<int>(pages.size()) == remote_.hangupAfterPage) {
    Reply("+FHNG:50", 1500);
    Reply("ERROR", 5);
    return;
  }
  int status = StatusOf(pages.size() - 1);
  Reply("+FPTS:" + std::to_string(status), 1500);
  // +FHNG:0 follows only when the engine sent post-page code 2 and the page was accepted (status 1
  // or 3).
  if (code == 2 && (status == 1 || status == 3)) Reply("+FHNG:0", 500);
  Reply("OK", 5);
}

void Class2Modem::NextDelivery() {
  // delivery_ is zero-based, so hangupAtDelivery=0 hangs up at the first AT+FDR.
  if (static_cast<int>(delivery_) == remote_.hangupAtDelivery) {
    Reply(Name("+FHNG:50", "+FHS:50"), 2000);
    Reply("OK", 5);
    return;
  }
  if (delivery_ >= remote_.deliveries.size()) {
    Reply(Name("+FHNG:0", "+FHS:00"), 500);
    Reply("OK", 5);
    return;
  }
  // Class 2 reports +FCFR only before the first delivery.
  if (!remote_.class20 && delivery_ == 0) Reply("+FCFR", 1500);
  Reply(Name("+FDCS:", "+FCS:") + remote_.callerParams, 100);
  Reply("CONNECT", 20);
  // The page bytes are held back until WriteBlock sees the engine's DC2.
  awaitDc2_ = true;
}

void Class2Modem::Deliver() {
  // delivery_ advances before any reply, so a delivery that ends in ERROR still counts as used.
  const Class2Delivery& page = remote_.deliveries[delivery_++];
  std::vector<uint8_t> coded;
  for (size_t i = 0; i < page.data.size(); ++i) {
    uint8_t b = page.data[i];
    // With dleSub, data 10 10 41 is coded as 10 1A 41. Without it, the same data becomes 10 10 10
    // 10 41.
    if (page.dleSub && b == kDle && i + 1 < page.data.size() && page.data[i + 1] == kDle) {
      coded.push_back(kDle);
      coded.push_back(0x1A);
      ++i;
      continue;
    }
    coded.push_back(b);
    if (b == kDle) coded.push_back(kDle);
  }
  coded.push_back(kDle);
  coded.push_back(kEtx);
  ReplyBytes(coded, 500);
  if (page.error) {
    Reply("ERROR", 300);
    return;
  }
  // delivery_ has already advanced here. With two deliveries, the first gets +FET:0 and the second
  // +FET:2.
  int postPage = page.postPage >= 0 ? page.postPage
                 : delivery_ < remote_.deliveries.size() ? 0
                                                         : 2;
  Reply(remote_.class20 ? "+FPS:" + std::to_string(page.quality) + ",0,0,0,0"
                        : "+FPTS:" + std::to_string(page.quality),
        300);
  if (page.errorAfterStatus) {
    Reply("ERROR", 100);
    return;
  }
  Reply("+FET:" + std::to_string(postPage), 100);
  Reply("OK", 5);
}

}  // namespace tv::test
