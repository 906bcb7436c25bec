// Opening a modem port with messages a person understands, and sending
// modem commands that wait for "OK". Used by the send dialog, receive mode
// and the modem dialogs. None of these lets an exception out.
//
// The waits for "OK" keep the program's windows painted (the port's event
// loop runs, user input waits until the reply is in) and show the wait
// cursor.
#pragma once

#include <QString>

namespace tv {

class TTvComPort;

// Opens the port. On failure returns false with the text to show, e.g.
// "Unable to open the specified communications port ( Com3 )" (lines are
// broken with \n).
bool OpenModemPort(TTvComPort& port, QString& message);

// Sends the command and a carriage return and waits up to 36 ticks (about
// 2 s) for "OK", in any letter case. A command whose upper-case form has no
// "AT" gets "AT" put in front (command is changed). True when "OK" came.
bool SendModemCommand(TTvComPort& port, QString& command);

// Sends "AT&F" and waits for "OK" the same way.
bool SendFactoryReset(TTvComPort& port);

// Writes text and waits up to ticks for "OK"; false also when the write
// failed.
bool ModemAnswersOk(TTvComPort& port, const QString& text, int ticks);

// Closes the port; a failure to close it is not reported.
void ClosePortQuietly(TTvComPort& port);

// Gives a window's modem port the settings they all start with: slot 1,
// 8 KB buffers each way, opened only when asked, RTS/CTS flow control that
// holds output at 7372 bytes queued and resumes at 819, no telephony layer.
void SetWindowPortDefaults(TTvComPort& port);

// Selects port slot comNumber (1..6): its number and the device the
// configuration gives the slot.
void SelectPortSlot(TTvComPort& port, int comNumber);

}  // namespace tv
