// The pictures of the main window's commands. Each command takes its icon
// from the desktop's icon theme by its freedesktop name (document-new,
// mail-send, ...), so that Telvane looks like the desktop it runs on, and
// the program's own picture of that name when the theme has none. The names
// are chosen so that no two commands share a picture.
#pragma once

#include <QIcon>
#include <span>

class QWidget;

namespace tv {

struct TCommandIcon {
  const char* button;    // object name of the command's button ("" when it has none)
  const char* menuItem;  // object name of its menu item ("" when it has none)
  const char* iconName;  // freedesktop icon name
};

// Every command with a picture, one row per command.
std::span<const TCommandIcon> CommandIcons();

// The program's own picture of an icon name (null when none is shipped).
QIcon ShippedIcon(const char* iconName);
// The desktop theme's icon of the name, else the program's own.
QIcon ThemeIcon(const char* iconName);

// Gives every button and menu item below window that is a command of
// CommandIcons() its picture.
void ApplyCommandIcons(QWidget* window);

}  // namespace tv
