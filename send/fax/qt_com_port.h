// TTvQtComPort: the serial port component as a Qt object, so that it can sit
// on a form beside the fax components, be found by them and be owned by the
// form. It runs on the program's Qt event loop unless a test gives it
// another loop (virtual time). Its devices open through OpenPortDevice, so
// that a slot set to "virtual" reaches the virtual fax line.
#pragma once

#include <QObject>

#include "platform/serial/com_port.h"

namespace tv {

class TTvQtComPort : public QObject, public TTvComPort {
  Q_OBJECT

 public:
  // On the program's Qt event loop.
  explicit TTvQtComPort(QObject* parent = nullptr);
  explicit TTvQtComPort(TEventLoop& loop, QObject* parent = nullptr);
  // Fax components running a session on the port end it (and hang up the
  // modem) before the port closes.
  ~TTvQtComPort() override;

 signals:
  // The port is about to close for good.
  void Closing(TTvQtComPort* port);
};

}  // namespace tv
