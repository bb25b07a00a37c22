/*
 * Builds the Find dialog from a starting FindRequest and hands the edited request back through
 * request(), which the caller reads once exec() returns. "Find Next" is the Ok button, so pressing
 * it accepts the dialog. It is enabled only while the search text is non-empty.
 */
#include "gui/find_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace busprobe {

// All widgets are parented to the dialog, which therefore deletes them. The line edit starts with
// the previous search text.
FindDialog::FindDialog(Captions& captions, const FindRequest& start, QWidget* parent)
    : QDialog(parent),
      text_(new QLineEdit(start.text, this)),
      wholeWord_(captions.text(new QCheckBox(this), "Match &whole word only")),
      matchCase_(captions.text(new QCheckBox(this), "Match &case")) {
  setObjectName(QStringLiteral("FindDialog"));
  captions.title(this, "Find");
  text_->setObjectName(QStringLiteral("Ed_FindText"));
  text_->setMinimumWidth(280);
  wholeWord_->setObjectName(QStringLiteral("Chk_WholeWord"));
  matchCase_->setObjectName(QStringLiteral("Chk_MatchCase"));
  wholeWord_->setChecked(start.wholeWord);
  matchCase_->setChecked(start.matchCase);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  QPushButton* next = buttons->button(QDialogButtonBox::Ok);
  captions.text(next, "&Find Next");
  captions.text(buttons->button(QDialogButtonBox::Cancel), "Cancel");
  // Nothing to look for: nothing to start.
  next->setEnabled(!start.text.isEmpty());
  // Keeps the button following every edit. textChanged is not emitted for the text set in the
  // constructor, so the line above sets the starting state.
  connect(text_, &QLineEdit::textChanged, next, [next](const QString& t) { next->setEnabled(!t.isEmpty()); });
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* form = new QFormLayout;
  form->addRow(captions.text(new QLabel(this), "Find what:"), text_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(wholeWord_);
  layout->addWidget(matchCase_);
  layout->addWidget(buttons);
  // Selecting the old text with focus in the field means typing replaces it at once.
  text_->selectAll();
  text_->setFocus();
}

// Reads the widgets' current state, so after Cancel it still returns what was edited; the dialog's
// result tells the caller whether to use it.
FindRequest FindDialog::request() const {
  return FindRequest{text_->text(), wholeWord_->isChecked(), matchCase_->isChecked()};
}

}  // namespace busprobe
