/*
 * Mirrors the core's MessageLog in a read-only, unwrapped, fixed-font editor, with a title, a
 * Stop/Run button and a pop-up menu. The log stays the source of truth: syncWithLog compares the
 * log's clear and append counters with the ones last seen and brings the view up to date, and
 * reloadFromLog rebuilds the view from what the log still holds. Clearing and the Stop switch act
 * on the log itself.
 */
#include "gui/messages_pane.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QScrollBar>
#include <QTextDocumentFragment>
#include <QVBoxLayout>

#include "gui/gui_user_interface.h"

namespace busprobe {

MessagesPane::MessagesPane(MessageLog& log, Captions& captions, QWidget* parent)
    : QWidget(parent),
      log_(log),
      captions_(captions),
      title_(new QLabel(this)),
      stopButton_(new QPushButton(this)),
      editor_(new QPlainTextEdit(this)),
      zoomAction_(captions.text(new QAction(this), "Zoom In")),
      copyAction_(captions.text(new QAction(this), "Copy to clipboard")),
      clearAction_(captions.text(new QAction(this), "Clear text in message window")),
      findAction_(captions.text(new QAction(this), "Find text in message window...")),
      variablesAction_(captions.text(new QAction(this), "Show (list) all variables here")) {
  title_->setObjectName(QStringLiteral("Lab_Messages"));
  stopButton_->setObjectName(QStringLiteral("Btn_MsgStop"));
  editor_->setObjectName(QStringLiteral("RichEd_Messages"));
  editor_->setReadOnly(true);
  editor_->setUndoRedoEnabled(false);
  editor_->setLineWrapMode(QPlainTextEdit::NoWrap);
  editor_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // The custom policy makes a right-click raise customContextMenuRequested, so showPopup builds
  // the pane's own menu instead of the editor's standard one.
  editor_->setContextMenuPolicy(Qt::CustomContextMenu);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(0, 0, 0, 0);
  header->addWidget(title_, 1);
  header->addWidget(stopButton_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addLayout(header);
  layout->addWidget(editor_, 1);

  // Toggles the shared flag and relabels at once: while stopped, the title reads "Messages
  // (stopped)" and the button offers "Run".
  connect(stopButton_, &QPushButton::clicked, this, [this] {
    log_.stopped = !log_.stopped;
    refreshTitle();
  });
  connect(zoomAction_, &QAction::triggered, this, &MessagesPane::zoomRequested);
  connect(copyAction_, &QAction::triggered, this, &MessagesPane::copyToClipboard);
  // Through the log, so that scripts reading the messages window see it empty too; the log tells
  // the user interface, which clears this view.
  connect(clearAction_, &QAction::triggered, this, [this] { log_.clear(); });
  QScrollBar* bar = editor_->verticalScrollBar();
  // Following is on only while the thumb sits at the bottom. Scrolling up by hand turns it off, so
  // new lines no longer pull the view down until the user returns to the end.
  connect(bar, &QScrollBar::valueChanged, this,
          [this, bar](int value) { followEnd_ = value >= bar->maximum(); });
  // Added lines or a resize move the maximum; snapping to it here keeps the newest line in view
  // only when the view was already following.
  connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
    if (followEnd_) bar->setValue(maximum);
  });
  connect(editor_, &QWidget::customContextMenuRequested, this, &MessagesPane::showPopup);

  captions_.tip(
      title_,
      "Every subsystem reports here in plain text; the Messages menu chooses which categories appear");
  captions_.tip(
      stopButton_,
      "Stop: silences the periodic error-frame notice (other messages still appear); Run: shows it again");

  refreshTitle();
  reloadFromLog();
}

void MessagesPane::syncWithLog() {
  // A changed clear counter means the log was emptied since the last look, so the view drops
  // everything before any new lines are appended.
  if (log_.clearCount() != clears_) {
    clears_ = log_.clearCount();
    editor_->clear();
  }
  if (log_.appendedCount() == shown_) return;
  syncBlockLimit();
  // Passes the lines appended after the count in shown_, each converted from core text, to the end
  // of the editor.
  log_.forEachSince(shown_,
                    [this](const std::string& line) { editor_->appendPlainText(CoreTextToQt(line)); });
  scrollToEnd();
}

void MessagesPane::reloadFromLog() {
  editor_->clear();
  clears_ = log_.clearCount();
  // Starts the count at the first line the log still holds: with 1200 lines appended and 1000
  // kept, shown_ becomes 200 and the sync passes the 1000 remaining lines.
  shown_ = log_.appendedCount() - log_.lines().size();
  syncWithLog();
}

void MessagesPane::refreshTitle() {
  captions_.text(title_, log_.stopped ? "Messages (stopped)" : "Messages");
  captions_.text(stopButton_, log_.stopped ? "Run" : "Stop");
}

void MessagesPane::setZoomed(bool zoomed) {
  captions_.text(zoomAction_, zoomed ? "Zoom Out" : "Zoom In");
}

void MessagesPane::syncBlockLimit() {
  // The log keeps one line more than its limit before trimming; the view mirrors it exactly. The
  // limit may change at run time (display settings), so it is checked on every append.
  const int limit = static_cast<int>(log_.maxLines()) + 1;
  // Set only when it differs; a limit of 500 lines gives 501 blocks, and the editor then discards
  // its oldest blocks from the top as new ones arrive.
  if (editor_->maximumBlockCount() != limit) editor_->setMaximumBlockCount(limit);
}

void MessagesPane::scrollToEnd() {
  // Leave a selection the user is making alone; only the view follows the new line then.
  if (!editor_->textCursor().hasSelection()) editor_->moveCursor(QTextCursor::End);
  QScrollBar* bar = editor_->verticalScrollBar();
  bar->setValue(bar->maximum());
}

void MessagesPane::copyToClipboard() {
  const QTextCursor cursor = editor_->textCursor();
  // Copies just the selection when there is one, otherwise the whole window's text.
  const QString text = cursor.hasSelection() ? cursor.selection().toPlainText() : editor_->toPlainText();
  QGuiApplication::clipboard()->setText(text);
}

void MessagesPane::showPopup(const QPoint& pos) {
  QMenu menu(this);
  menu.addAction(zoomAction_);
  menu.addAction(copyAction_);
  menu.addAction(findAction_);
  menu.addAction(clearAction_);
  menu.addAction(variablesAction_);
  // The request's position is in viewport coordinates, so it is mapped from the viewport, not from
  // the editor, to place the menu under the mouse.
  menu.exec(editor_->viewport()->mapToGlobal(pos));
}

}  // namespace busprobe
