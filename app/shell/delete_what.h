// "Delete Fax": asked when an outgoing fax has both a cover sheet and a
// body, so that either one alone, or both with the row, can be deleted.
#pragma once

#include <QDialog>

namespace tv {

class TRadioGroup;

// The choices of WhatToDelete, in its order.
enum TDeleteChoice { dcCover = 0, dcBody = 1, dcBoth = 2 };

class TDeleteWhat : public QDialog {
  Q_OBJECT

 public:
  // "Delete Both Fax Cover && Fax Body" is preselected.
  explicit TDeleteWhat(QWidget* parent = nullptr);

  TRadioGroup& WhatToDelete() { return *whatToDelete_; }

 private:
  TRadioGroup* whatToDelete_;
};

// Shows the dialog; the choice taken with "&Ok", or -1 for "Cance&l".
int AskWhatToDelete(QWidget* parent);

}  // namespace tv
