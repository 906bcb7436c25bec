// The built-in virtual fax line. A port slot whose device is the word
// "virtual" has no modem behind it: opening it starts telvane-line as a
// child process, with an emulated fax modem on a pseudo-terminal and, behind
// it, an emulated fax machine that answers every call and stores each fax it
// receives as a TIFF file in VirtualFax/ under the data folder. The port
// then talks to the emulated modem like to any other. Closing the port ends
// the line; so does the end of the program, however it ends.
//
// Every serial port component of the forms (TTvQtComPort) opens its device
// through OpenPortDevice, so the send dialog, receive mode and the modem
// dialogs all reach the virtual line the same way.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/serial/line_device.h"

namespace tv {

// The device word of the virtual line in the [Ports] section.
inline constexpr const char* kVirtualDevice = "virtual";
bool IsVirtualDevice(const std::string& device);

// Where the virtual line's far end stores what it receives.
std::filesystem::path VirtualFaxFolder();
// The line's output (its modem's path and one result line per call).
std::filesystem::path VirtualLineLog();

// The telvane-line program: the one set with SetVirtualLineProgram, else
// the one beside the running program (installed: the same folder; in the
// build tree: tools/telvane-line/ beside app/). Empty when none exists.
std::string VirtualLineProgram();
// Sets the program to run (empty: look beside the running program again).
void SetVirtualLineProgram(const std::string& path);

// Opens a port's device: the virtual line for "virtual", else the termios
// device at the path. The same results as OpenTermiosDevice; a line that
// cannot be started gives -2004 with the reason in words.
int OpenPortDevice(const std::string& path, const TLineSettings& settings,
                   std::unique_ptr<TLineDevice>& device, std::string& reason);

// A first start without a modem: when no slot's device both exists and
// answers "AT" with "OK" (about a second per device that exists), Com1
// becomes the virtual line. True when it did. A device node alone proves
// nothing: most PCs have /dev/ttyS0 without any modem behind it.
struct TConfiguration;
bool UseVirtualLineWithoutModem(TConfiguration& config);
// The probe: the device exists, opens, and answers "AT" with "OK".
bool ModemAnswersAt(const std::string& device);
// Replaces the probe (tests; an empty one brings ModemAnswersAt back).
using TModemProbe = std::function<bool(const std::string& device)>;
void SetModemProbe(TModemProbe probe);

// The number of virtual lines running now (for tests and the close of the
// program).
int RunningVirtualLines();

}  // namespace tv
