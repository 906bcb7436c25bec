// The receive component: answers calls and stores incoming faxes.
#pragma once

#include "send/fax/abstract_fax.h"

namespace tv {

class TTvCustomReceiveFax : public TTvAbstractFax {
  Q_OBJECT

 public:
  explicit TTvCustomReceiveFax(QObject* parent = nullptr);
  ~TTvCustomReceiveFax() override;

  // The ring on which calls are answered.
  int AnswerOnRing() const;
  void SetAnswerOnRing(int ring);
  bool FaxAndData() const;
  void SetFaxAndData(bool on);
  // After one received fax the run finishes; otherwise it waits for the
  // next call.
  bool OneFax() const;
  void SetOneFax(bool on);
  // The status display stays open between calls.
  bool ConstantStatus() const;
  void SetConstantStatus(bool on);
  // The folder in which received files are made.
  QString DestinationDir() const;
  void SetDestinationDir(const QString& dir);  // first 255 characters
  TNameMode NameMode() const { return nameMode_; }
  void SetNameMode(TNameMode mode) { nameMode_ = mode; }

  // Without a handler every call is taken.
  const TFaxAcceptEvent& OnFaxAccept() const { return onFaxAccept_; }
  void SetOnFaxAccept(TFaxAcceptEvent handler) { onFaxAccept_ = std::move(handler); }
  // Without a handler the name comes from NameMode.
  const TFaxNameEvent& OnFaxName() const { return onFaxName_; }
  void SetOnFaxName(TFaxNameEvent handler) { onFaxName_ = std::move(handler); }

  // The pages of the fax being received (or just ended) that arrived whole:
  // those finished in its file by the last status notification. A call
  // broken off in the middle of a page leaves that page in the file too,
  // cut short; it is not counted here.
  int CompletePages() const { return completePages_; }

  // Checks the port and starts waiting for calls; a failure after this
  // point comes as OnFaxError and OnFaxFinish. While a run is in progress it
  // does nothing.
  void BeginReceive();

 protected:
  int Query() override;
  void NameQuery() override;
  void StatusHandler(bool first, bool last) override;
  void LogHandler(TFaxLogCode code) override;

 private:
  int completePages_ = 0;
  TNameMode nameMode_ = nmCounter;
  TFaxAcceptEvent onFaxAccept_;
  TFaxNameEvent onFaxName_;
};

class TTvReceiveFax : public TTvCustomReceiveFax {
  Q_OBJECT

 public:
  using TTvCustomReceiveFax::TTvCustomReceiveFax;
};

}  // namespace tv
