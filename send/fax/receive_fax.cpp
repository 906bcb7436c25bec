/*
 * Implements the receive component on the shared session. Property reads come straight from
 * session fields, and writes go through the session's setter functions; the constructor puts the
 * defaults in place, answering on the first ring with counter naming. During a run the engine
 * calls back: Query to accept a call, NameQuery to choose the file to receive into, and
 * StatusHandler and LogHandler. The last two keep completePages_ in step with the session's writer
 * before passing on to the base class.
 */
#include "send/fax/receive_fax.h"

#include <ctime>

#include "engine/files/fax_file_io.h"
#include "engine/files/receive_names.h"
#include "engine/session/fax_session.h"

namespace tv {

TTvCustomReceiveFax::TTvCustomReceiveFax(QObject* parent)
    : TTvAbstractFax(parent, FaxDirection::Receive) {
  SetAnswerOnRing(1);
  SetFaxAndData(false);
  SetOneFax(false);
  SetConstantStatus(false);
  SetDestinationDir("");
  SetNameMode(nmCounter);
}

TTvCustomReceiveFax::~TTvCustomReceiveFax() = default;

int TTvCustomReceiveFax::AnswerOnRing() const { return Session().modem.answerOnRing; }
void TTvCustomReceiveFax::SetAnswerOnRing(int ring) { tv::SetAnswerOnRing(Session(), ring); }
// The session keeps this flag as the character '1'; any other character reads as false.
bool TTvCustomReceiveFax::FaxAndData() const { return Session().modem.faxAndData == '1'; }
void TTvCustomReceiveFax::SetFaxAndData(bool on) { tv::SetFaxAndData(Session(), on); }
bool TTvCustomReceiveFax::OneFax() const { return Session().oneFax; }
void TTvCustomReceiveFax::SetOneFax(bool on) { tv::SetOneFax(Session(), on); }
bool TTvCustomReceiveFax::ConstantStatus() const { return Session().constantStatus; }
void TTvCustomReceiveFax::SetConstantStatus(bool on) { tv::SetConstantStatus(Session(), on); }
QString TTvCustomReceiveFax::DestinationDir() const {
  return QString::fromStdString(Session().common.destinationDir);
}
void TTvCustomReceiveFax::SetDestinationDir(const QString& dir) {
  tv::SetDestinationDir(Session(), dir.left(255).toStdString());
}

void TTvCustomReceiveFax::BeginReceive() {
  if (InProgress()) return;
  CheckPort();
  BeginRun();
}

int TTvCustomReceiveFax::Query() {
  bool accept = true;
  // accept starts true, so with no handler, or a handler that leaves it alone, the call is taken;
  // 1 means take and 0 means refuse.
  if (onFaxAccept_) onFaxAccept_(this, accept);
  return accept ? 1 : 0;
}

void TTvCustomReceiveFax::StatusHandler(bool first, bool last) {
  // The file holds finished pages only until the call ends: a page cut off
  // is finished into it when the engine winds the call down, after the last
  // status.
  const FaxSession& s = Session();
  // The count is taken only while the writer is open; otherwise completePages_ keeps its last
  // value.
  if (s.writer && s.writer->IsOpen()) completePages_ = s.writer->PageCount();
  TTvAbstractFax::StatusHandler(first, last);
}

void TTvCustomReceiveFax::LogHandler(TFaxLogCode code) {
  // A new receive starts the count at 0; a successful one takes the writer's final page count.
  if (code == lcReceiveStart) completePages_ = 0;
  if (code == lcReceiveOK && Session().writer) completePages_ = Session().writer->PageCount();
  TTvAbstractFax::LogHandler(code);
}

void TTvCustomReceiveFax::NameQuery() {
  // name starts as the current FaxFile, which is what OnFaxName receives. Without a handler,
  // nmCounter and nmDate build a name from the destination folder and extension, and the date form
  // uses the current time. Any other mode gives "noname.apf" with no folder. The chosen name goes
  // both into FaxFile and into the session's receive file name.
  QString name = FaxFile();
  const std::string dir = Session().common.destinationDir;
  const std::string ext = Session().common.faxFileExt;
  Guarded([&] {
    if (onFaxName_) onFaxName_(this, name);
    else if (nameMode_ == nmCounter) name = QString::fromStdString(CounterFileName(dir, ext));
    else if (nameMode_ == nmDate)
      name = QString::fromStdString(DateFileName(dir, ext, std::time(nullptr)));
    else name = "noname.apf";
  });
  SetFaxFile(name);
  SetReceiveFileName(Session(), FaxFile().toStdString());
}

}  // namespace tv
