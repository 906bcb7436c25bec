// The send component: sends the faxes handed to it, one fax per run or a
// queue fed by OnFaxNext.
#pragma once

#include "send/fax/abstract_fax.h"

namespace tv {

class TTvCustomSendFax : public TTvAbstractFax {
  Q_OBJECT

 public:
  explicit TTvCustomSendFax(QObject* parent = nullptr);
  ~TTvCustomSendFax() override;

  bool BlindDial() const;
  void SetBlindDial(bool on);
  bool DetectBusy() const;
  void SetDetectBusy(bool on);
  bool ToneDial() const;
  void SetToneDial(bool on);
  QString DialPrefix() const;
  void SetDialPrefix(const QString& prefix);  // first 40 characters
  // Seconds to wait for the connection after dialling; kept in ticks
  // (seconds * 1675 / 92) and read back as (ticks + 9) * 92 / 1675.
  int DialWait() const;
  void SetDialWait(int seconds);
  // How often a busy number is dialled; 0 means no limit.
  int DialAttempts() const;
  void SetDialAttempts(int attempts);
  // Seconds between attempts on a busy number, kept in ticks like DialWait.
  int DialRetryWait() const;
  void SetDialRetryWait(int seconds);
  int MaxSendCount() const;
  void SetMaxSendCount(int blocks);
  int BufferMinimum() const;
  void SetBufferMinimum(int bytes);
  QString HeaderLine() const;
  void SetHeaderLine(const QString& line);  // first 255 characters
  QString CoverFile() const { return coverFile_; }
  void SetCoverFile(const QString& file) { coverFile_ = file.left(255); }
  QString PhoneNumber() const { return phoneNumber_; }
  void SetPhoneNumber(const QString& number) { phoneNumber_ = number.left(255); }
  bool SafeMode() const;
  void SetSafeMode(bool on);
  // The texts the header tags $F, $R and $S stand for.
  QString HeaderSender() const { return headerSender_; }
  void SetHeaderSender(const QString& text);
  QString HeaderRecipient() const { return headerRecipient_; }
  void SetHeaderRecipient(const QString& text);
  QString HeaderTitle() const { return headerTitle_; }
  void SetHeaderTitle(const QString& text);
  // The current dial attempt (1 for the first dial).
  int DialAttempt() const;

  // Without a handler each run sends the one fax of PhoneNumber, FaxFile
  // and CoverFile.
  const TFaxNextEvent& OnFaxNext() const { return onFaxNext_; }
  void SetOnFaxNext(TFaxNextEvent handler) { onFaxNext_ = std::move(handler); }

  // Checks the port and starts sending; a failure after this point comes
  // as OnFaxError and OnFaxFinish. While a run is in progress it does
  // nothing.
  void BeginTransmit();

 protected:
  int Query() override;

 private:
  void ApplyHeaderTexts();
  QString coverFile_, phoneNumber_;
  QString headerSender_, headerRecipient_, headerTitle_;
  bool handedOver_ = false;
  TFaxNextEvent onFaxNext_;
};

class TTvSendFax : public TTvCustomSendFax {
  Q_OBJECT

 public:
  using TTvCustomSendFax::TTvCustomSendFax;
};

}  // namespace tv
