/*
 * Wraps a TTvComPort with modem helpers. OpenModemPort turns a failed open into a message for the
 * user. ModemAnswersOk, and the two command senders built on it, send text and wait for "OK". The
 * rest set up port settings and slots. Each function catches the port's exceptions itself.
 */
#include "send/modem/modem_port.h"

#include <exception>

#include "platform/core/error_codes.h"
#include "platform/core/exceptions.h"
#include "platform/serial/com_port.h"
#include "send/config/configuration.h"
#include "send/ui/busy_cursor.h"

namespace tv {

bool OpenModemPort(TTvComPort& port, QString& message) {
  const QString n = QString::number(port.ComNumber());
  const QString unable = "Unable to open the specified communications port ( Com" + n + " )";
  try {
    port.SetOpen(true);
    return true;
  } catch (const ETvException& e) {
    const int code = e.ErrorCode();
    // Both of these codes get the "in use" message, which asks the user to close other
    // communication programs.
    if (code == ecHardware || code == ecAlreadyOpen) {
      message = "The communications port is in use ( Com " + n + " )" + "\n" + "\n" +
                "Please make sure that all communication " +
                "programs (internet, AOL, etc) are closed, and then try " + "again.";
    } else if (code == ecBadId) {
      message = unable;
    } else if (!ErrorText(code).empty()) {
      // The exception's message is the code's text followed by the device's
      // own reason.
      message = unable + "\n" + "Error message: " + QString::fromUtf8(e.what());
    } else {
      message = unable + "\n" + "Error message: Unknown error";
    }
  } catch (const std::exception& e) {
    message = "Unable to open the specified communications port( Com" + n + " )" + "\n" +
              "Error message: " + QString::fromUtf8(e.what());
  }
  return false;
}

bool ModemAnswersOk(TTvComPort& port, const QString& text, int ticks) {
  // The busy cursor lasts for both the write and the wait, and goes when the function returns by
  // either path.
  TBusyCursor busy;
  try {
    port.SendText(text.toStdString());
    return port.WaitForText("OK", ticks, true, true);
  } catch (const std::exception&) {
    return false;
  }
}

bool SendModemCommand(TTvComPort& port, QString& command) {
  // The test looks for "AT" anywhere in the upper-cased text: "&F" becomes "AT&F", while "at&f" or
  // "atz" are sent as given.
  if (!command.toUpper().contains("AT")) command = "AT" + command;
  return ModemAnswersOk(port, command + "\r", 36);
}

bool SendFactoryReset(TTvComPort& port) { return ModemAnswersOk(port, "AT&F\r", 36); }

void ClosePortQuietly(TTvComPort& port) {
  try {
    port.SetOpen(false);
  } catch (const std::exception&) {
  }
}

void SetWindowPortDefaults(TTvComPort& port) {
  port.SetComNumber(1);
  port.SetInSize(8192);
  port.SetOutSize(8192);
  port.SetAutoOpen(false);
  port.SetHWFlowOptions(hwfUseRTS | hwfRequireCTS);
  port.SetBufferFull(7372);
  port.SetBufferResume(819);
  port.SetTapiMode(tmOff);
}

// Slot numbers here start at 1, but the configuration's device list starts at 0, so slot 3 reads
// entry 2.
void SelectPortSlot(TTvComPort& port, int comNumber) {
  port.SetComNumber(comNumber);
  port.SetDevicePath(PortDevice(Configuration(), comNumber - 1));
}

}  // namespace tv
