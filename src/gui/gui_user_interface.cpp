/*
 * Implements the core's user-interface callbacks for the Qt program. changed() sends each topic to
 * the main-window method that reads the matching state back from the Application, then passes it
 * on to the tool windows. Questions from the core become modal message boxes, a file dialog or a
 * string form, all parented to the attached main window, with fixed button texts taken from its
 * Captions. Every core string goes through CoreTextToQt, which reads the bytes as UTF-8 and falls
 * back to Latin-1 when they are not valid UTF-8.
 */
#include "gui/gui_user_interface.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringDecoder>

#include "app/script_session.h"
#include "gui/main_window.h"
#include "gui/notice_window.h"
#include "gui/string_edit_form.h"
#include "interp/script_program.h"

namespace busprobe {

namespace {
// Every core string in this file is converted here, and the Latin-1 flag is dropped.
QString ToQt(const std::string& text) {
  return CoreTextToQt(text);
}

// Qt's own button texts follow Qt's language, not the program's: they are set from the table.
void LabelButtons(QMessageBox& box, Captions* captions) {
  // Captions is null while no window is attached, so the buttons then keep Qt's own texts.
  if (!captions) return;
  static constexpr struct {
    QMessageBox::StandardButton button;
    const char* english;
  } kButtons[] = {{QMessageBox::Yes, "&Yes"}, {QMessageBox::No, "&No"}, {QMessageBox::Cancel, "Cancel"}};
  // box.button() returns null for a standard button the box does not have, so a Yes/No box skips
  // Cancel and an Ok-only box relabels none of the three.
  for (const auto& b : kButtons)
    if (QAbstractButton* button = box.button(b.button)) captions->text(button, b.english);
  // The title and the text arrive translated from the core.
  Captions::markData(&box);
}

// Texts from the core may carry Windows line ends; a label shows the carriage return as a glyph.
// Plain text always: a "<" in a file name must not turn the box into rich text.
bool Ask(QWidget* parent, Captions* captions, const std::string& title, const std::string& text,
         QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton,
         QMessageBox::Icon icon) {
  QMessageBox box(icon, ToQt(title), ToQt(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
                  buttons, parent);
  LabelButtons(box, captions);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(defaultButton);
  // Only Yes gives true, so No, Ok and closing the box all return false; presentMessageBox calls
  // this and ignores the result.
  return box.exec() == QMessageBox::Yes;
}
}  // namespace

QString CoreTextToQt(std::string_view text, bool* wasLatin1) {
  // The core's texts are UTF-8, but script files and names from older configurations may be
  // Latin-1; those are shown as Latin-1 rather than as replacement characters.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // The decoder is stateless, so hasError() below reflects this text alone.
  QString decoded = utf8.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
  if (wasLatin1) *wasLatin1 = utf8.hasError();
  // For example, a lone byte 0xE9 is invalid UTF-8, so the whole text is read again as Latin-1 and
  // shows as é rather than as a replacement character.
  if (!utf8.hasError()) return decoded;
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

GuiUserInterface::GuiUserInterface() = default;
GuiUserInterface::~GuiUserInterface() = default;

void GuiUserInterface::changed(UiTopic topic) {
  // The closing notice is handled before the window check because it needs only the core; its
  // popup takes window_ as its parent, which may still be null.
  if (topic == UiTopic::kClosingNotice) {
    showNotice();
    return;
  }
  // Before attach() or after detach(), changes are dropped here, and the core keeps the state for
  // the window to read when it is built.
  if (!window_ || !app_) return;
  // The topics from kPlayer onwards have no part in the main window itself, so they only fall
  // through to the tool windows below.
  switch (topic) {
    case UiTopic::kMessages:
      window_->messages()->syncWithLog();
      break;
    case UiTopic::kStatusLabel:
      window_->setStatusText(ToQt(app_->statusLabel()));
      break;
    case UiTopic::kCommandFile:
      window_->showCommandFile();
      break;
    case UiTopic::kTickPhase:
      window_->refreshPhase(app_->tickPhase());
      break;
    case UiTopic::kRxList:
      window_->refreshFrameList(TrafficPaths::kRxList);
      break;
    case UiTopic::kTxList:
      window_->refreshFrameList(TrafficPaths::kTxList);
      break;
    case UiTopic::kTrafficHeaders:
      window_->showTrafficHeaders(app_->trafficDisplay().headers());
      break;
    case UiTopic::kScriptLine:
      window_->scriptShowLine(app_->subsystem<ScriptSession>().lineToShow());
      break;
    case UiTopic::kScriptEnded:
      // The error text is passed only when the script stopped on an error; a normal end passes an
      // empty string.
      window_->scriptEnded(app_->subsystem<ScriptProgram>().stoppedByError()
                               ? app_->subsystem<ScriptProgram>().lastErrorText()
                               : std::string());
      break;
    case UiTopic::kPlayer:
    case UiTopic::kTerminal:
    case UiTopic::kDictionaryScan:
    case UiTopic::kRemoteBrowser:
    case UiTopic::kLssMaster:
    case UiTopic::kNodeScanner:
    case UiTopic::kTriggerStates:
    case UiTopic::kWatches:
    case UiTopic::kFirmware:
    case UiTopic::kUserScreen:
    // This case never runs, because kClosingNotice already returned above.
    case UiTopic::kClosingNotice:
      break;
  }
  // Every tool window whose row follows the topic reads its part again.
  window_->tools().changed(topic);
}

void GuiUserInterface::showNotice() {
  if (!app_) return;
  const ClosingNotice& n = app_->closingNotice();
  // When the core no longer shows the notice, an existing popup is hidden but kept, so it can be
  // shown again later.
  if (!n.shown) {
    if (notice_) notice_->hide();
    return;
  }
  // The popup is created the first time the notice is shown; captions() is null if no window is
  // attached yet.
  if (!notice_) {
    notice_ = std::make_unique<NoticeWindow>(captions());
    notice_->showCentred(ToQt(n.secondLine), window_);
  } else {
    // A hidden popup is centred and shown again, while a visible one only gets its new second line
    // and stays where it is.
    if (!notice_->isVisible()) notice_->showCentred(ToQt(n.secondLine), window_);
    notice_->setSecondLine(ToQt(n.secondLine));
  }
}

bool GuiUserInterface::answerYesNo(const std::string& title, const std::string& text, bool defaultYes) {
  return Ask(window_, captions(), title, text, QMessageBox::Yes | QMessageBox::No,
             defaultYes ? QMessageBox::Yes : QMessageBox::No, QMessageBox::Question);
}

YesNoCancel GuiUserInterface::answerYesNoCancel(const std::string& title, const std::string& text,
                                                YesNoCancel defaultAnswer) {
  // This builds its own box instead of calling Ask, because Ask can only report whether Yes was
  // pressed.
  QMessageBox box(QMessageBox::Question, ToQt(title),
                  ToQt(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, window_);
  LabelButtons(box, captions());
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(defaultAnswer == YesNoCancel::kYes  ? QMessageBox::Yes
                       : defaultAnswer == YesNoCancel::kNo ? QMessageBox::No
                                                           : QMessageBox::Cancel);
  // Any result other than Yes or No, including closing the box, becomes kCancel.
  switch (box.exec()) {
    case QMessageBox::Yes:
      return YesNoCancel::kYes;
    case QMessageBox::No:
      return YesNoCancel::kNo;
    default:
      return YesNoCancel::kCancel;
  }
}

void GuiUserInterface::presentMessageBox(const std::string& title, const std::string& text) {
  Ask(window_, captions(), title, text, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Information);
}

std::string GuiUserInterface::answerFileChoice(const FileChoice& choice) {
  QStringList filters;
  for (const std::string& f : choice.filters) filters << ToQt(f);
  QFileDialog dialog(window_, ToQt(choice.title), ToQt(choice.directory));
  dialog.setNameFilters(filters);
  dialog.setAcceptMode(choice.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(choice.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (!choice.defaultSuffix.empty()) dialog.setDefaultSuffix(ToQt(choice.defaultSuffix));
  if (!choice.proposedName.empty()) dialog.selectFile(ToQt(choice.proposedName));
  // Returns an empty string when the dialog is cancelled or nothing is selected, which tells the
  // caller that no file was chosen.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first().toStdString();
}

// text is both input and output: it seeds the form and is overwritten only when the form is
// accepted, and it always comes back as UTF-8.
bool GuiUserInterface::answerString(const std::string& line1, const std::string& line2, std::string& text) {
  StringEditForm form(ToQt(line1), ToQt(line2), ToQt(text), window_, captions());
  if (form.exec() != QDialog::Accepted) return false;
  text = form.text().toStdString();
  return true;
}

Captions* GuiUserInterface::captions() const {
  return window_ ? &window_->captions() : nullptr;
}

// Lets the core keep the windows responsive while it runs long work on the GUI thread.
void GuiUserInterface::processEvents() {
  QCoreApplication::processEvents();
}

}  // namespace busprobe
