// The "Find" dialog of the Search menu and of the panes' pop-ups: the text, "Match whole word only"
// and "Match case". Escape closes it like Cancel. The main window keeps what was last asked, so
// "Find again" repeats it without the dialog.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QString>

#include "gui/captions.h"

namespace busprobe {

struct FindRequest {
  QString text;
  bool wholeWord = false;
  bool matchCase = false;
};

class FindDialog : public QDialog {
  Q_OBJECT

 public:
  FindDialog(Captions& captions, const FindRequest& start, QWidget* parent = nullptr);

  FindRequest request() const;
  QLineEdit* textEdit() const { return text_; }
  QCheckBox* wholeWordBox() const { return wholeWord_; }
  QCheckBox* matchCaseBox() const { return matchCase_; }

 private:
  QLineEdit* text_;
  QCheckBox* wholeWord_;
  QCheckBox* matchCase_;
};

}  // namespace busprobe
