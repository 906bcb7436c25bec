#include "send/fax/qt_com_port.h"

#include "send/fax/abstract_fax.h"
#include "send/qtloop/qt_event_loop.h"
#include "send/virtual/virtual_fax_line.h"

namespace tv {

TTvQtComPort::TTvQtComPort(QObject* parent) : TTvQtComPort(ProgramEventLoop(), parent) {}

TTvQtComPort::TTvQtComPort(TEventLoop& loop, QObject* parent) : QObject(parent), TTvComPort(loop) {
  // The word "virtual" as a slot's device starts the virtual fax line.
  SetDeviceOpener(OpenPortDevice);
  TTvCustomAbstractFax::NotifyInserted(this);
}

TTvQtComPort::~TTvQtComPort() { emit Closing(this); }

}  // namespace tv
