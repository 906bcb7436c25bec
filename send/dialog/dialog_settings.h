// What the send and preferences dialogs (and receive mode) share about the
// settings they show: the transfer-rate list, the items of the port and
// fax-class groups, and the rule for typed modem commands.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace tv {

class TRadioGroup;
class TTvComPort;
class TTvCustomSendFax;

// The transfer-rate list: 2400, 4800, 7200, 9600, 12000, 14400.
QStringList TransferRateItems();
// List index to rate: any index outside the list (no selection) gives 9600.
int RateOfIndex(int index);
// Rate to list index: any rate not in the list gives 3 (9600).
int IndexOfRate(int rate);

// "Com1 (/dev/ttyACM0)" ... "Com6 (/dev/ttyS1)", from the [Ports] section.
QStringList PortItems();
// "auto detect", "class 1", "class 2", "class 2.0".
QStringList FaxClassItems();

// A modem command as typed: used unchanged when its upper-case form holds
// "AT" anywhere, else with "AT" in front.
QString TypedModemCommand(const QString& text);

// A whole number typed into an edit (blanks around it allowed).
bool ParseWholeNumber(const QString& text, int& value);

// The modem buttons of the send and preferences dialogs.
// "Find Modem": searches the six slots with the dialog's port, selects the
// remembered slot on the port again and, when a modem was found on another
// slot, asks "Set Com Port to Com " + N and selects it in the group.
void FindModemForGroup(QWidget* parent, TTvComPort& port, TRadioGroup& comPort);
// "Check Fax Class": asks the modem on the group's slot for its classes and,
// when it recommends one other than the selected class, asks
// "Set fax class as " + name + " ?" and selects it.
void CheckFaxClassForGroup(QWidget* parent, TTvComPort& port, TTvCustomSendFax& fax,
                           const TRadioGroup& comPort, TRadioGroup& faxClass);

}  // namespace tv
