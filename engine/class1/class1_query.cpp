/*
 * Asks a Class 1 modem which modulations it can send or receive, and picks the session's starting
 * speed from the answer. QueryClass1Modulations marks speed indices 1 and 2 and clears the rest of
 * localSpeeds. It then hands each reply line to TakeModulationLine, which may mark indices 3 to 6.
 * The highest marked index, lowered to fit desiredBps when receiving, goes to SelectSpeed.
 */
#include "engine/class1/class1_query.h"

#include <string>

#include "engine/class1/t30_capabilities.h"
#include "engine/modem/modem_commands.h"
#include "engine/modem/response_assembler.h"
#include "engine/session/fax_records.h"
#include "engine/session/fax_speed.h"

namespace tv {

void TakeModulationLine(FaxSession& s, const char* text) {
  std::string line(text);
  // A line with no comma (OK, or the echoed command) holds no list and sets nothing.
  if (line.find(',') == std::string::npos) return;
  FaxModemData& m = s.modem;
  if (line.find("72") != std::string::npos) m.localSpeeds[3] = true;
  if (line.find("96") != std::string::npos) m.localSpeeds[4] = true;
  if (line.find("121") != std::string::npos) m.localSpeeds[5] = true;
  if (line.find("145") != std::string::npos) m.localSpeeds[6] = true;
}

bool QueryClass1Modulations(FaxSession& s, bool sending) {
  if (!SendCommandWait(s, "AT+FCLASS=1")) return false;
  FaxModemData& m = s.modem;
  FaxPort* port = s.common.port;
  m.localSpeeds.fill(false);
  m.localSpeeds[1] = m.localSpeeds[2] = true;
  bool previous = port->SuspendDelivery(true);
  SendCommand(s, sending ? "AT+FTM=?" : "AT+FRM=?");
  std::string line;
  while (ReadSyncLine(s, line)) {
    TakeModulationLine(s, line.c_str());
    // Each reply line pushes the deadline out again, so a long answer is not cut off.
    m.waitDeadline = port->Ticks() + kModulationLineTicks;
    if (Contains(line, "OK") || Contains(line, "ERROR")) break;
  }
  port->DiscardInput();
  port->SuspendDelivery(previous);
  int index = 1;
  for (int i = kFaxSpeedCount; i >= 1; --i)
    if (m.localSpeeds[i]) {
      index = i;
      break;
    }
  if (!sending)
    while (index > 1 && FaxSpeedEntry(index).bitRate > m.desiredBps) --index;
  SelectSpeed(m, index);
  return true;
}

}  // namespace tv
