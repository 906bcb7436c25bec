// Light or dark: the windows follow the colour scheme the desktop prefers.
// The preference is read from the desktop's settings portal (the
// org.freedesktop.appearance color-scheme that GNOME, KDE and others
// publish), else from a GTK theme name that ends in ":dark" or "-dark"; the
// environment variable TELVANE_COLOR_SCHEME (dark or light) overrides both.
// A dark preference gives the program a dark palette unless the desktop's
// own Qt theme gave it one already; a change on the desktop while Telvane
// runs is followed at once.
#pragma once

#include <QString>

class QPalette;

namespace tv {

enum class TColorScheme { csNoPreference, csDark, csLight };

// The preference of the portal's setting value (1 dark, 2 light).
TColorScheme ColorSchemeOfPortalValue(unsigned value);
// The preference a GTK theme name states (Adwaita:dark, Breeze-Dark).
TColorScheme ColorSchemeOfGtkTheme(const QString& theme);
// What the desktop prefers now (a short look-up on the session bus).
TColorScheme DesktopColorScheme();

// The dark palette used when the desktop prefers dark.
QPalette DarkPalette();
bool IsDarkPalette(const QPalette& palette);

// Gives the application the palette of the scheme: dark when asked for and
// not dark already, the style's own for light after a dark one; no
// preference changes nothing.
void ApplyColorScheme(TColorScheme scheme);
// Applies the desktop's preference now and whenever it changes.
void FollowDesktopColorScheme();

}  // namespace tv
