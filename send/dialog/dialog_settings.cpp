/*
 * Settings helpers shared by dialogs: they map between the rate list and rates, build group items,
 * normalise typed modem commands, parse numbers, and run the modem forms, putting any accepted
 * result into the dialog's radio groups.
 */
#include "send/dialog/dialog_settings.h"

#include <array>

#include "platform/serial/com_port.h"
#include "send/config/configuration.h"
#include "send/config/window_placement.h"
#include "send/fax/send_fax.h"
#include "send/modem/check_fax_class_form.h"
#include "send/modem/find_modem_form.h"
#include "send/modem/modem_port.h"
#include "send/ui/messages.h"
#include "send/ui/modal_dialog.h"
#include "send/ui/radio_group.h"

namespace tv {

namespace {
constexpr std::array<int, 6> kRates = {2400, 4800, 7200, 9600, 12000, 14400};
}

QStringList TransferRateItems() {
  QStringList items;
  for (int rate : kRates) items << QString::number(rate);
  return items;
}

int RateOfIndex(int index) {
  // Example: index 3 gives 9600, and so do -1 (a combo with no selection) and 6.
  return index >= 0 && index < static_cast<int>(kRates.size()) ? kRates[static_cast<size_t>(index)]
                                                                : 9600;
}

int IndexOfRate(int rate) {
  for (size_t i = 0; i < kRates.size(); ++i)
    if (kRates[i] == rate) return static_cast<int>(i);
  // Index 3 holds 9600, so a stored rate such as 19200 shows as 9600.
  return 3;
}

QStringList PortItems() {
  QStringList items;
  for (int slot = 0; slot < kPortSlots; ++slot)
    items << QString::fromStdString(PortCaption(Configuration(), slot));
  return items;
}

QStringList FaxClassItems() { return {"auto detect", "class 1", "class 2", "class 2.0"}; }

QString TypedModemCommand(const QString& text) {
  // Only the check is upper-cased: "atz" stays as typed, while "Z" becomes "ATZ".
  return text.toUpper().contains("AT") ? text : "AT" + text;
}

bool ParseWholeNumber(const QString& text, int& value) {
  bool ok = false;
  const int number = text.trimmed().toInt(&ok);
  // On failure `value` keeps what it held.
  if (ok) value = number;
  return ok;
}

void FindModemForGroup(QWidget* parent, TTvComPort& port, TRadioGroup& comPort) {
  const int remembered = comPort.ItemIndex();
  TFindModemForm form(parent);
  CenterDialog(&form);
  form.SetPort(&port);
  ExecDialog(form);
  // Group indices are 0-based and slots 1-based (index 2 is slot 3); the remembered slot is put
  // back on the port after the search.
  SelectPortSlot(port, remembered + 1);
  const int found = form.FoundPort();
  if (found > 0 && found != remembered + 1 &&
      AskYesNo(parent, "Com Port", "Set Com Port to Com " + QString::number(found))) {
    comPort.SetItemIndex(found - 1);
  }
}

void CheckFaxClassForGroup(QWidget* parent, TTvComPort& port, TTvCustomSendFax& fax,
                           const TRadioGroup& comPort, TRadioGroup& faxClass) {
  TCheckFaxClassForm form(parent);
  CenterDialog(&form);
  form.SetPort(&port);
  form.SetFax(&fax);
  form.SetPortNumber(comPort.ItemIndex() + 1);
  ExecDialog(form);
  const int recommended = form.RecommendedClass();
  // Group item 0 is "auto detect", so the form's class is shifted by one: recommended 0 selects
  // item 1, "class 1". A negative value means nothing to offer.
  if (recommended >= 0 && recommended + 1 != faxClass.ItemIndex() &&
      AskYesNo(parent, "Fax Class", "Set fax class as " + form.RecommendedClassName() + " ?")) {
    faxClass.SetItemIndex(recommended + 1);
  }
}

}  // namespace tv
