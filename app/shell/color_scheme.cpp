/*
 * Works out whether the desktop prefers light or dark and sets the application palette to match.
 * DesktopColorScheme checks the TELVANE_COLOR_SCHEME variable first, then asks the settings portal
 * over the session bus with a blocking Read, and then falls back to GTK_THEME. ApplyColorScheme
 * switches to Fusion and DarkPalette only when the current palette is not already dark, and
 * records in a static flag that it did so. A later light preference therefore restores the style's
 * standard palette only after such a switch. FollowDesktopColorScheme applies the preference once
 * and connects a single TPortalWatch to the portal's SettingChanged signal, which reapplies it
 * while no override variable is set.
 */
#include "app/shell/color_scheme.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QVariant>

namespace tv {

namespace {

constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kPortalSettings = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorSchemeKey = "color-scheme";
// A desktop without the portal must not hold up the start.
constexpr int kPortalTimeoutMs = 500;

// A D-Bus variant may hold another variant (the portal's Read answers so).
QVariant Unwrapped(QVariant value) {
  // The loop removes every level of nesting. The userType check stops at a value that only
  // converts to QDBusVariant without being one.
  while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
    value = value.value<QDBusVariant>().variant();
  return value;
}

bool PortalColorScheme(TColorScheme& scheme) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  // Without a session bus the caller falls back to GTK_THEME.
  if (!bus.isConnected()) return false;
  QDBusMessage read = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalSettings, "Read");
  read << QString(kAppearance) << QString(kColorSchemeKey);
  // The call waits at most kPortalTimeoutMs. A timeout or an error gives a reply of another type,
  // which fails the check below.
  const QDBusMessage reply = bus.call(read, QDBus::Block, kPortalTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
  bool ok = false;
  // A non-numeric answer returns false and leaves scheme as it was.
  const unsigned value = Unwrapped(reply.arguments().first()).toUInt(&ok);
  if (!ok) return false;
  // The result is true even for a value that means no preference; DesktopColorScheme then still
  // goes on to GTK_THEME.
  scheme = ColorSchemeOfPortalValue(value);
  return true;
}

// Receives the portal's SettingChanged signal.
class TPortalWatch : public QObject {
  Q_OBJECT
 public slots:
  void SettingChanged(const QString& space, const QString& key, const QDBusVariant& value) {
    if (space != kAppearance || key != kColorSchemeKey) return;
    bool ok = false;
    const unsigned v = Unwrapped(value.variant()).toUInt(&ok);
    // While TELVANE_COLOR_SCHEME is set, desktop changes are ignored so the forced scheme stays.
    // No preference is applied as light, so a desktop switched back to no preference undoes a dark
    // palette set here.
    if (ok && qEnvironmentVariableIsEmpty("TELVANE_COLOR_SCHEME"))
      ApplyColorScheme(ColorSchemeOfPortalValue(v) == TColorScheme::csDark ? TColorScheme::csDark
                                                                           : TColorScheme::csLight);
  }
};

}  // namespace

TColorScheme ColorSchemeOfPortalValue(unsigned value) {
  // Any value other than 1 or 2, such as 0, means no preference.
  if (value == 1) return TColorScheme::csDark;
  if (value == 2) return TColorScheme::csLight;
  return TColorScheme::csNoPreference;
}

TColorScheme ColorSchemeOfGtkTheme(const QString& theme) {
  if (theme.isEmpty()) return TColorScheme::csNoPreference;
  const QString name = theme.toLower();
  // The name is compared in lower case, so "Adwaita:dark" and "Breeze-Dark" give dark and
  // "Adwaita" gives no preference. Light is recognised only by the ":light" ending.
  if (name.endsWith(":dark") || name.endsWith("-dark")) return TColorScheme::csDark;
  if (name.endsWith(":light")) return TColorScheme::csLight;
  return TColorScheme::csNoPreference;
}

TColorScheme DesktopColorScheme() {
  // The value is trimmed and lower-cased, so " Dark " also forces dark; any other value falls
  // through to the desktop.
  const QString forced = qEnvironmentVariable("TELVANE_COLOR_SCHEME").trimmed().toLower();
  if (forced == "dark") return TColorScheme::csDark;
  if (forced == "light") return TColorScheme::csLight;
  TColorScheme scheme = TColorScheme::csNoPreference;
  // A portal that cannot be read, or that has no preference, leaves the decision to GTK_THEME.
  if (PortalColorScheme(scheme) && scheme != TColorScheme::csNoPreference) return scheme;
  return ColorSchemeOfGtkTheme(qEnvironmentVariable("GTK_THEME"));
}

QPalette DarkPalette() {
  const QColor window(53, 53, 53), base(35, 35, 35), text(232, 232, 232), dim(127, 127, 127);
  QPalette p;
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, QColor(45, 45, 45));
  p.setColor(QPalette::ToolTipBase, QColor(25, 25, 25));
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::PlaceholderText, dim);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, window);
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::BrightText, QColor(255, 80, 80));
  p.setColor(QPalette::Light, QColor(80, 80, 80));
  p.setColor(QPalette::Midlight, QColor(66, 66, 66));
  p.setColor(QPalette::Mid, QColor(40, 40, 40));
  p.setColor(QPalette::Dark, QColor(25, 25, 25));
  p.setColor(QPalette::Shadow, QColor(10, 10, 10));
  p.setColor(QPalette::Link, QColor(110, 170, 240));
  p.setColor(QPalette::LinkVisited, QColor(170, 140, 230));
  p.setColor(QPalette::Highlight, QColor(42, 130, 218));
  p.setColor(QPalette::HighlightedText, Qt::white);
  // These changes apply only to the Disabled group, so text in disabled controls is drawn dim
  // grey.
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, dim);
  p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(80, 80, 80));
  return p;
}

bool IsDarkPalette(const QPalette& palette) {
  // A palette counts as dark when its window is darker than the window text. DarkPalette passes
  // this test (53 against 232), so applying dark twice changes nothing the second time.
  return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

void ApplyColorScheme(TColorScheme scheme) {
  // darkByUs is set only when this code installed the dark palette. Because of it, light restores
  // only a palette changed here, and a dark palette coming from the desktop's own theme is left
  // alone.
  static bool darkByUs = false;
  if (scheme == TColorScheme::csDark && !IsDarkPalette(QApplication::palette())) {
    // Fusion draws every control from the palette; other styles may not.
    if (QStyle* fusion = QStyleFactory::create("Fusion")) QApplication::setStyle(fusion);
    QApplication::setPalette(DarkPalette());
    darkByUs = true;
  } else if (scheme == TColorScheme::csLight && darkByUs) {
    // Fusion stays the style; only the palette goes back to that style's standard one.
    QApplication::setPalette(QApplication::style()->standardPalette());
    darkByUs = false;
  }
}

void FollowDesktopColorScheme() {
  ApplyColorScheme(DesktopColorScheme());
  // The static pointer makes sure only one watch is connected. Later calls only reapply the
  // preference.
  static TPortalWatch* watch = nullptr;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (watch || !bus.isConnected()) return;
  watch = new TPortalWatch;
  // The watch is parented to the application, so it is destroyed with it.
  watch->setParent(qApp);
  // The slot signature must match the signal's arguments (two strings and a variant) or the
  // connection is not made.
  bus.connect(kPortalService, kPortalPath, kPortalSettings, "SettingChanged", watch,
              SLOT(SettingChanged(QString, QString, QDBusVariant)));
}

}  // namespace tv

#include "color_scheme.moc"
