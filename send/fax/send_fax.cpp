/*
 * Implements the send component on the shared session. Property reads come from session fields,
 * and DialWait and DialRetryWait convert the session's ticks back to seconds. Writes go through
 * the session's setter functions, some cut to a field length first. The three header texts live in
 * the component and are pushed into the session together whenever one changes. During a run the
 * engine calls Query for each next fax; handedOver_, reset by BeginTransmit, limits a run without
 * OnFaxNext to one fax.
 */
#include "send/fax/send_fax.h"

#include "engine/session/fax_session.h"
#include "platform/loop/tick_clock.h"

namespace tv {

TTvCustomSendFax::TTvCustomSendFax(QObject* parent)
    : TTvAbstractFax(parent, FaxDirection::Send) {
  SetBlindDial(false);
  SetDetectBusy(true);
  SetToneDial(true);
  SetDialPrefix("");
  SetDialWait(60);
  SetDialAttempts(3);
  SetDialRetryWait(60);
  SetMaxSendCount(50);
  SetBufferMinimum(1000);
  SetHeaderLine("");
  SetSafeMode(true);
}

TTvCustomSendFax::~TTvCustomSendFax() = default;

bool TTvCustomSendFax::BlindDial() const { return Session().modem.blindDial; }
void TTvCustomSendFax::SetBlindDial(bool on) { tv::SetBlindDial(Session(), on); }
bool TTvCustomSendFax::DetectBusy() const { return Session().modem.detectBusy; }
void TTvCustomSendFax::SetDetectBusy(bool on) { tv::SetDetectBusy(Session(), on); }
bool TTvCustomSendFax::ToneDial() const { return Session().modem.toneDial; }
void TTvCustomSendFax::SetToneDial(bool on) { tv::SetToneDial(Session(), on); }
QString TTvCustomSendFax::DialPrefix() const {
  return QString::fromStdString(Session().modem.dialPrefix);
}
void TTvCustomSendFax::SetDialPrefix(const QString& prefix) {
  tv::SetDialPrefix(Session(), prefix.left(40).toStdString());
}
int TTvCustomSendFax::DialWait() const {
  // The session holds ticks, so the value read back is the seconds after a round trip through tick
  // conversion.
  return static_cast<int>(TicksToSeconds(Session().modem.dialWait));
}
void TTvCustomSendFax::SetDialWait(int seconds) { tv::SetDialWait(Session(), seconds); }
int TTvCustomSendFax::DialAttempts() const { return Session().common.dialAttempts; }
void TTvCustomSendFax::SetDialAttempts(int attempts) { tv::SetDialAttempts(Session(), attempts); }
int TTvCustomSendFax::DialRetryWait() const {
  return static_cast<int>(TicksToSeconds(Session().common.dialRetryWait));
}
void TTvCustomSendFax::SetDialRetryWait(int seconds) { tv::SetDialRetryWait(Session(), seconds); }
int TTvCustomSendFax::MaxSendCount() const { return Session().maxSendCount; }
// MaxSendCount and BufferMinimum are written straight into the session, with no setter function or
// limit.
void TTvCustomSendFax::SetMaxSendCount(int blocks) { Session().maxSendCount = blocks; }
int TTvCustomSendFax::BufferMinimum() const { return Session().bufferMinimum; }
void TTvCustomSendFax::SetBufferMinimum(int bytes) { Session().bufferMinimum = bytes; }
QString TTvCustomSendFax::HeaderLine() const { return QString::fromStdString(Session().headerLine); }
void TTvCustomSendFax::SetHeaderLine(const QString& line) {
  tv::SetHeaderLine(Session(), line.left(255).toStdString());
}
bool TTvCustomSendFax::SafeMode() const { return Session().safeMode; }
void TTvCustomSendFax::SetSafeMode(bool on) { Session().safeMode = on; }

void TTvCustomSendFax::SetHeaderSender(const QString& text) {
  headerSender_ = text.left(255);
  ApplyHeaderTexts();
}
void TTvCustomSendFax::SetHeaderRecipient(const QString& text) {
  headerRecipient_ = text.left(255);
  ApplyHeaderTexts();
}
void TTvCustomSendFax::SetHeaderTitle(const QString& text) {
  headerTitle_ = text.left(255);
  ApplyHeaderTexts();
}
void TTvCustomSendFax::ApplyHeaderTexts() {
  // Each header setter sends all three texts, in the order title, recipient, sender, so the
  // session always holds the latest of each.
  SetHeaderTexts(Session(), headerTitle_.toStdString(), headerRecipient_.toStdString(),
                 headerSender_.toStdString());
}

// busyRetries counts redials, so the attempt number is one more: 0 retries gives attempt 1.
int TTvCustomSendFax::DialAttempt() const { return Session().common.busyRetries + 1; }

void TTvCustomSendFax::BeginTransmit() {
  if (InProgress()) return;
  CheckPort();
  // Clearing handedOver_ lets each run hand over the one fax from the properties again.
  handedOver_ = false;
  BeginRun();
}

int TTvCustomSendFax::Query() {
  QString phone, file, cover;
  // With a handler its answers replace PhoneNumber, FaxFile and CoverFile, so the properties show
  // the fax now going out. Without one, only the first call of a run returns the properties; later
  // calls leave phone empty and end the queue.
  if (onFaxNext_) {
    onFaxNext_(this, phone, file, cover);
    phoneNumber_ = phone.left(255);
    // FaxFile takes the handler's file as given; only the copy sent to the session below is cut to
    // 255 characters.
    SetFaxFile(file);
    coverFile_ = cover.left(255);
  } else if (!handedOver_) {
    // Without a handler a run sends exactly one fax.
    handedOver_ = true;
    phone = phoneNumber_;
    file = FaxFile();
    cover = coverFile_;
  }
  // An empty phone number answers 0 and leaves the session untouched.
  if (phone.isEmpty()) return 0;
  // The session gets the phone number cut to 40 characters, although PhoneNumber itself keeps up
  // to 255.
  SetNextFax(Session(), phone.left(40).toStdString(), file.left(255).toStdString(),
             cover.left(255).toStdString());
  return 1;
}

}  // namespace tv
