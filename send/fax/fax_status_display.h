// TTvAbstractFaxStatus: the hook through which a fax component shows its
// progress. A concrete display (TTvFaxStatus, send/status) owns one window,
// which it creates in CreateDisplay and frees in DestroyDisplay; the fax
// component calls UpdateDisplay on every status notification.
#pragma once

#include <QObject>
#include <QPointer>

#include "send/fax/fax_types.h"

class QWidget;

namespace tv {

class TTvCustomAbstractFax;

class TTvAbstractFaxStatus : public QObject {
  Q_OBJECT

 public:
  ~TTvAbstractFaxStatus() override;

  // Setting these stores the value and applies it to the window, if any.
  TPosition Position() const { return position_; }
  void SetPosition(TPosition position);
  bool Ctl3D() const { return ctl3D_; }
  void SetCtl3D(bool on);
  bool Visible() const { return visible_; }
  void SetVisible(bool on);

  // The fax component shown (set when a fax component attaches the display).
  TTvCustomAbstractFax* Fax() const { return fax_.data(); }
  void SetFax(TTvCustomAbstractFax* fax) { fax_ = fax; }

  // first: the first status of a session; last: the last one.
  virtual void UpdateDisplay(bool first, bool last) = 0;

 protected:
  explicit TTvAbstractFaxStatus(QObject* parent);

  virtual void CreateDisplay() = 0;
  virtual void DestroyDisplay() = 0;
  // The display window, or nullptr.
  virtual QWidget* DisplayWindow() const = 0;

  // For the concrete display's constructor, after its own fields: creates the
  // window and takes over the window's visibility.
  void OpenDisplay();
  // For the concrete display's destructor.
  void CloseDisplay() { DestroyDisplay(); }
  // Shows the window where Position says.
  void ShowDisplay();

 private:
  void ApplyPosition();
  TPosition position_ = poDesigned;
  bool ctl3D_ = true;
  bool visible_ = false;
  QPointer<TTvCustomAbstractFax> fax_;
};

}  // namespace tv
