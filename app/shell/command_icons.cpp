/*
 * Maps each main-window command to a freedesktop icon name and gives that icon to the command's
 * button and menu item, which are found by object name. ThemeIcon prefers the desktop theme's icon
 * and falls back to the picture in the program's resources, and ApplyCommandIcons walks the table
 * and sets the icon on every widget it finds.
 */
#include "app/shell/command_icons.h"

#include <QAbstractButton>
#include <QAction>
#include <QFile>
#include <QWidget>

#include "app/shell/resources.h"

namespace tv {

namespace {

// An empty button or menu item name means the command has only the other one. A name that is not
// found in the window is skipped.
constexpr TCommandIcon kCommandIcons[] = {
    {"Newbutton", "mnuNewCoverSheet", "document-new"},
    {"AddCoverButton", "mnuAddCoverSheet", "insert-text"},
    {"EditButton", "mnuEdit", "document-properties"},
    {"CloneButton", "mnuClone", "edit-copy"},
    {"ForwardButton", "mnuForward", "mail-forward"},
    {"DeleteButton", "mnuDelete", "edit-delete"},
    {"Archivebutton", "mnuArchive", "package-x-generic"},
    {"OrderButton", "", "view-sort-ascending"},
    {"SendButton", "mnuSend", "mail-send"},
    {"", "mnuSendFile", "document-send"},
    {"ReceiveButton", "mnuReceive", "call-start"},
    {"ButtonviewPrint", "mnuViewPrint", "document-print-preview"},
    {"", "ResetModem1", "modem"},
    {"", "mnuPhoneBook", "x-office-address-book"},
    {"", "mnuRebuildIndexes", "view-refresh"},
    {"", "mnuPreferences", "preferences-system"},
    {"Exitbutton", "Exit1", "application-exit"},
    {"", "Contents1", "help-contents"},
    {"", "About1", "help-about"},
    {"", "TroubleshootingTips1", "help-faq"},
};

}  // namespace

std::span<const TCommandIcon> CommandIcons() { return kCommandIcons; }

QIcon ShippedIcon(const char* iconName) {
  InitShellResources();
  // The picture at 24 pixels; Qt takes NAME@2x.png beside it on dense screens.
  const QString file = QStringLiteral(":/icons/actions/%1.png").arg(QLatin1String(iconName));
  // When no file is shipped the icon is null, so fromTheme then has no fallback to offer.
  return QFile::exists(file) ? QIcon(file) : QIcon();
}

QIcon ThemeIcon(const char* iconName) {
  // For example, "mail-send" gives the theme's icon when the theme has one, and otherwise
  // :/icons/actions/mail-send.png.
  return QIcon::fromTheme(QLatin1String(iconName), ShippedIcon(iconName));
}

void ApplyCommandIcons(QWidget* window) {
  for (const TCommandIcon& c : kCommandIcons) {
    const QIcon icon = ThemeIcon(c.iconName);
    // An empty name skips the lookup. findChild searches all descendants and takes the first
    // match.
    auto* button = *c.button ? window->findChild<QAbstractButton*>(QLatin1String(c.button)) : nullptr;
    if (button) {
      button->setIcon(icon);
      button->setIconSize(QSize(24, 24));  // the size the pictures are drawn for
    }
    auto* item = *c.menuItem ? window->findChild<QAction*>(QLatin1String(c.menuItem)) : nullptr;
    if (item) item->setIcon(icon);
  }
}

}  // namespace tv
