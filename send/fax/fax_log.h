// TTvFaxLog: the fax history file of a fax component. Each log notification
// of the attached component appends one record: when a transmit or a
// receive started, and how it ended.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "send/fax/fax_types.h"

namespace tv {

class TTvCustomAbstractFax;

class TTvFaxLog : public QObject {
  Q_OBJECT

 public:
  // The history file is VELDFAX.HIS in the data folder.
  explicit TTvFaxLog(QObject* parent = nullptr);

  // An empty name writes no history.
  QString FaxHistoryName() const { return historyName_; }
  void SetFaxHistoryName(const QString& name) { historyName_ = name.left(255); }
  TTvCustomAbstractFax* Fax() const { return fax_.data(); }
  void SetFax(TTvCustomAbstractFax* fax) { fax_ = fax; }

  // Appends the record of the code for the attached fax component (a code
  // of the other direction writes nothing). A missing file is created; any
  // other file error raises EInOutError.
  virtual void WriteLogEntry(TFaxLogCode code);

  // The record as it is written (empty for a code of the other direction).
  QString Record(TFaxLogCode code) const;

 private:
  QString historyName_;
  QPointer<TTvCustomAbstractFax> fax_;
};

}  // namespace tv
