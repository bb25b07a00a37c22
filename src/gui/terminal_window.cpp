/*
 * Shows the CAN text terminal. TerminalScreenWidget paints the Terminal's history lines and live
 * screen as a character grid, turns keys into Terminal key events or Latin-1 bytes, and keeps a
 * mouse selection in absolute rows (history first, then the live lines). TerminalWindow wraps the
 * screen with identifier fields, a status line, a scroll bar and menus; each menu action calls the
 * Terminal and then reads the settings back through showSettings. refresh(kTerminal) is the update
 * path: it reloads the settings only when their version changed, repaints just the lines the
 * Terminal reports, and brings the scroll bar and the status up to date. Showing and closing the
 * window open and close the terminal and keep the window's place.
 */
#include "gui/terminal_window.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFontDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/terminal_subsystem.h"
#include "gui/file_request.h"
#include "gui/window_places.h"

namespace busprobe {

namespace {

// The index is masked with 15, so any value selects one of the entries 0..15 of kTerminalPalette.
QColor PaletteColour(int index) {
  const TerminalRgb& c = kTerminalPalette[static_cast<size_t>(index & 15)];
  return QColor(c.red, c.green, c.blue);
}

// A cell's byte as the character drawn: Latin-1, control codes as a middle dot.
QChar CellChar(uint8_t ch) {
  // Bytes 0x00-0x1F and 0x7F-0x9F are drawn as a middle dot; every other byte becomes the Latin-1
  // character with the same code.
  if (ch < 0x20 || (ch >= 0x7F && ch < 0xA0)) return QChar(0x00B7);
  return QChar(ch);
}

// Text from the clipboard or typed: Latin-1 bytes as the device gets them; other characters '?'.
std::string ToDeviceBytes(const QString& text) {
  std::string out;
  out.reserve(static_cast<size_t>(text.size()));
  // Each UTF-16 unit becomes exactly one byte, so the output is as long as the text. A character
  // above Latin-1, and each half of a surrogate pair, becomes '?'.
  for (QChar c : text) out.push_back(c.unicode() < 256 ? static_cast<char>(c.unicode()) : '?');
  return out;
}

// Negative identifiers, such as the unused -1, print as "-1". Others print in hexadecimal with at
// least four digits; for example, 291 gives "0x0123".
QString IdText(int64_t id) {
  if (id < 0) return QStringLiteral("-1");
  char text[24];
  std::snprintf(text, sizeof text, "0x%04lX", static_cast<unsigned long>(id));
  return QString::fromLatin1(text);
}

// Translates arrow keys and F1..F12 into TerminalKey values. It returns false for any other key
// and then leaves key unset.
bool MapKey(int qtKey, TerminalKey& key) {
  switch (qtKey) {
    case Qt::Key_Left:
      key = TerminalKey::kLeft;
      return true;
    case Qt::Key_Up:
      key = TerminalKey::kUp;
      return true;
    case Qt::Key_Right:
      key = TerminalKey::kRight;
      return true;
    case Qt::Key_Down:
      key = TerminalKey::kDown;
      return true;
    default:
      break;
  }
  // F1..F12 map to consecutive TerminalKey values starting at kF1, so F3 gives kF1 + 2. This
  // depends on TerminalKey numbering the twelve keys in a row, as Qt does.
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) {
    key = static_cast<TerminalKey>(static_cast<int>(TerminalKey::kF1) + (qtKey - Qt::Key_F1));
    return true;
  }
  return false;
}

}  // namespace

// --- the screen

TerminalScreenWidget::TerminalScreenWidget(Terminal& terminal, QWidget* parent)
    : QWidget(parent), terminal_(terminal) {
  // StrongFocus lets the screen take keyboard focus by tab or click so keyPressEvent receives
  // typing; with input methods off, keys arrive as plain key events.
  setFocusPolicy(Qt::StrongFocus);
  // paintEvent fills every exposed rectangle itself, so Qt need not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_InputMethodEnabled, false);
  setCursor(Qt::IBeamCursor);
}

void TerminalScreenWidget::setTerminalFont(const QFont& font) {
  setFont(font);
  const QFontMetrics m(font);
  // A cell is as wide as 'M' and as tall as the font's line height, at least 1 pixel each way,
  // because paintEvent and positionAt divide by these sizes.
  cellWidth_ = std::max(1, m.horizontalAdvance(QLatin1Char('M')));
  cellHeight_ = std::max(1, m.height());
  ascent_ = m.ascent();
  // updateGeometry lets the layout pick up the new sizeHint of kColumns by kLines cells.
  updateGeometry();
  update();
}

QSize TerminalScreenWidget::sizeHint() const {
  return QSize(cellWidth_ * TerminalScreen::kColumns, cellHeight_ * TerminalScreen::kLines);
}

void TerminalScreenWidget::setScrollBack(int lines) {
  // Scroll-back counts lines back from the live screen. It is held between 0 and the number of
  // history lines, and an unchanged value skips the repaint.
  lines = std::clamp(lines, 0, static_cast<int>(terminal_.screen().history().size()));
  if (lines == scrollBack_) return;
  scrollBack_ = lines;
  update();
}

int TerminalScreenWidget::firstVisibleRow() const {
  // Gives the absolute row of the top visible line. For example, with 100 history lines and no
  // scroll-back the top row is 100, the first live line.
  return static_cast<int>(terminal_.screen().history().size()) - scrollBack_;
}

const TerminalScreen::Line& TerminalScreenWidget::rowLine(int row) const {
  const auto& history = terminal_.screen().history();
  const int h = static_cast<int>(history.size());
  // A row past the live screen reads the screen's last line.
  if (row < h) return history[static_cast<size_t>(std::max(row, 0))];
  return terminal_.screen().line(std::min(row - h, TerminalScreen::kLines - 1));
}

void TerminalScreenWidget::redrawLines(TerminalScreen::LineSet lines) {
  // lines has bit l set for changed screen line l. While scrolled back, the visible rows no longer
  // match screen lines, so the whole widget repaints, just as it does for kAllLines.
  if (lines == 0) return;
  if (scrollBack_ != 0 || lines == TerminalScreen::kAllLines) {
    update();
    return;
  }
  // For example, bits 0 and 2 repaint two strips, each the full width and one cell high.
  for (int l = 0; l < TerminalScreen::kLines; ++l)
    if (lines & (1u << l)) update(0, l * cellHeight_, width(), cellHeight_);
}

bool TerminalScreenWidget::selected(int row, int column) const {
  // The selection is half-open: it covers from the earlier position up to, but not including, the
  // later one, and equal ends select nothing. The ends are ordered here because dragging upward
  // leaves the end before the start.
  if (selectionStart_ == selectionEnd_) return false;
  Position a = selectionStart_, b = selectionEnd_;
  if (b.row < a.row || (b.row == a.row && b.column < a.column)) std::swap(a, b);
  if (row < a.row || row > b.row) return false;
  if (row == a.row && column < a.column) return false;
  // For example, a selection from (row 5, column 3) to (row 6, column 2) covers row 5 from column
  // 3 on and columns 0 and 1 of row 6.
  if (row == b.row && column >= b.column) return false;
  return true;
}

void TerminalScreenWidget::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.setFont(font());
  p.fillRect(event->rect(), PaletteColour(TerminalScreen::kDefaultBg));
  const int first = firstVisibleRow();
  // Only the screen lines touching the exposed rectangle are painted; each one is mapped to its
  // absolute row through firstVisibleRow.
  const int fromLine = std::max(0, event->rect().top() / cellHeight_);
  const int toLine = std::min(TerminalScreen::kLines - 1, event->rect().bottom() / cellHeight_);
  QString run;
  for (int l = fromLine; l <= toLine; ++l) {
    const int row = first + l;
    const TerminalScreen::Line& line = rowLine(row);
    const int y = l * cellHeight_;
    // Runs of one colour pair: one fill and one text call each.
    int c = 0;
    while (c < TerminalScreen::kColumns) {
      const TerminalCell& start = line[static_cast<size_t>(c)];
      const bool sel = selected(row, c);
      int end = c + 1;
      // A run also stops where the selection starts or ends, so a selected stretch gets its own
      // swapped colours.
      while (end < TerminalScreen::kColumns) {
        const TerminalCell& next = line[static_cast<size_t>(end)];
        if (next.fg != start.fg || next.bg != start.bg || selected(row, end) != sel) break;
        ++end;
      }
      QColor fg = PaletteColour(start.fg), bg = PaletteColour(start.bg);
      // Selected cells swap foreground and background.
      if (sel) std::swap(fg, bg);
      const QRect cells(c * cellWidth_, y, (end - c) * cellWidth_, cellHeight_);
      p.fillRect(cells, bg);
      // run is reused for each run and resized to that run's length.
      run.resize(end - c);
      bool blank = true;
      for (int i = c; i < end; ++i) {
        run[i - c] = CellChar(line[static_cast<size_t>(i)].ch);
        blank = blank && line[static_cast<size_t>(i)].ch == ' ';
      }
      // A run of spaces needs only the background fill.
      if (!blank) {
        p.setPen(fg);
        // Cell by cell, so a font that is not quite fixed-pitch still keeps the columns.
        for (int i = 0; i < end - c; ++i)
          if (run[i] != QLatin1Char(' ')) p.drawText((c + i) * cellWidth_, y + ascent_, QString(run[i]));
      }
      c = end;
    }
  }
  // The cursor: an underline bar in the cell's foreground colour, on the live screen only.
  const TerminalScreen& s = terminal_.screen();
  // Without focus the caret takes palette entry 8 instead of the cell's foreground colour.
  if (scrollBack_ == 0) {
    const TerminalCell& cell = s.cell(s.cursorLine(), s.cursorColumn());
    // The caret is a 3-pixel bar along the bottom of the cursor cell.
    const QRect caret(s.cursorColumn() * cellWidth_, s.cursorLine() * cellHeight_ + cellHeight_ - 3,
                      cellWidth_, 3);
    p.fillRect(caret, hasFocus() ? PaletteColour(cell.fg) : PaletteColour(8));
  }
}

void TerminalScreenWidget::keyPressEvent(QKeyEvent* event) {
  TerminalKey key;
  // Arrow and function keys go to keyDown; Return, Enter, Backspace, Tab and Escape become their
  // control bytes through keyPress; any other key sends its text as Latin-1 bytes.
  if (MapKey(event->key(), key)) {
    terminal_.keyDown(key);
    return;
  }
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      terminal_.keyPress('\r');
      return;
    case Qt::Key_Backspace:
      terminal_.keyPress('\b');
      return;
    case Qt::Key_Tab:
      terminal_.keyPress('\t');
      return;
    case Qt::Key_Escape:
      terminal_.keyPress('\x1b');
      return;
    default:
      break;
  }
  const std::string bytes = ToDeviceBytes(event->text());
  // A key with no text, such as Shift or Ctrl pressed alone, goes on to the base class.
  if (bytes.empty()) {
    QWidget::keyPressEvent(event);
    return;
  }
  // Each byte is its own keyPress call, so a key event carrying two characters sends two.
  for (char c : bytes) terminal_.keyPress(c);
}

TerminalScreenWidget::Position TerminalScreenWidget::positionAt(const QPoint& point) const {
  Position pos;
  // The row is absolute: the visible top plus the clamped screen line. The column rounds to the
  // nearest cell boundary and may equal kColumns, so a selection can take in the last column. For
  // example, with 8-pixel cells, x = 13 gives (13 + 4) / 8 = column 2.
  pos.row = firstVisibleRow() + std::clamp(point.y() / cellHeight_, 0, TerminalScreen::kLines - 1);
  pos.column = std::clamp((point.x() + cellWidth_ / 2) / cellWidth_, 0, TerminalScreen::kColumns);
  return pos;
}

void TerminalScreenWidget::mousePressEvent(QMouseEvent* event) {
  setFocus();
  if (event->button() != Qt::LeftButton) return;
  // A left press starts a new, empty selection at the point; mouse moves extend it until the
  // button is released.
  selectionStart_ = selectionEnd_ = positionAt(event->position().toPoint());
  selecting_ = true;
  update();
}

void TerminalScreenWidget::mouseMoveEvent(QMouseEvent* event) {
  if (!selecting_) return;
  selectionEnd_ = positionAt(event->position().toPoint());
  update();
}

void TerminalScreenWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) selecting_ = false;
}

void TerminalScreenWidget::wheelEvent(QWheelEvent* event) {
  // angleDelta is in eighths of a degree, so a usual wheel notch of 120 gives 3 steps and smaller
  // deltas under 40 are dropped. Positive steps, from turning the wheel away, lower the scroll
  // bar's value and show older lines.
  const int steps = event->angleDelta().y() / 40;
  if (steps != 0) emit scrollRequested(steps);
}

void TerminalScreenWidget::clearSelection() {
  // Default positions are equal, which selected() and selectedText() read as no selection.
  selectionStart_ = selectionEnd_ = Position();
  selecting_ = false;
  update();
}

// The text is built from the cells' raw bytes, not the dotted display form, with a newline between
// rows.
QString TerminalScreenWidget::selectedText() const {
  if (selectionStart_ == selectionEnd_) return QString();
  Position a = selectionStart_, b = selectionEnd_;
  if (b.row < a.row || (b.row == a.row && b.column < a.column)) std::swap(a, b);
  QString out;
  for (int row = a.row; row <= b.row; ++row) {
    const TerminalScreen::Line& line = rowLine(row);
    const int from = row == a.row ? a.column : 0;
    const int to = row == b.row ? b.column : TerminalScreen::kColumns;
    QString text;
    for (int c = from; c < to; ++c) text += QChar(line[static_cast<size_t>(c)].ch);
    // Lines end where their text does, as the device wrote them.
    if (row != b.row || to == TerminalScreen::kColumns) {
      while (text.endsWith(QLatin1Char(' '))) text.chop(1);
    }
    out += text;
    if (row != b.row) out += QLatin1Char('\n');
  }
  return out;
}

// --- the window

TerminalWindow::TerminalWindow(ToolWindows& tools, QWidget* parent)
    : QWidget(parent, Qt::Window),
      tools_(tools),
      app_(tools.app()),
      captions_(tools.captions()),
      subsystem_(tools.app().subsystem<TerminalSubsystem>()),
      terminal_(subsystem_.terminal()) {
  captions_.title(this, "CAN Text Terminal");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(2);
  auto* bar = new QMenuBar(this);
  layout->setMenuBar(bar);

  auto* top = new QHBoxLayout;
  top->addWidget(captions_.text(new QLabel(this), "Rx-ID:"));
  rxId_ = new QLineEdit(this);
  rxId_->setObjectName(QStringLiteral("Ed_RxCanID"));
  top->addWidget(rxId_);
  top->addWidget(captions_.text(new QLabel(this), "Tx-ID:"));
  txId_ = new QLineEdit(this);
  txId_->setObjectName(QStringLiteral("Ed_TxCanID"));
  top->addWidget(txId_);
  for (QLineEdit* e : {rxId_, txId_}) e->setMaximumWidth(110);
  cursorPos_ = new QLabel(this);
  cursorPos_->setObjectName(QStringLiteral("Lab_CursorPos"));
  // The cursor position and the status are marked as data, since this window sets their text
  // itself rather than from a caption.
  Captions::markData(cursorPos_);
  top->addWidget(cursorPos_);
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("Lab_Status"));
  Captions::markData(status_);
  top->addWidget(status_, 1);
  layout->addLayout(top);

  auto* middle = new QHBoxLayout;
  screen_ = new TerminalScreenWidget(terminal_, this);
  screen_->setObjectName(QStringLiteral("Screen"));
  middle->addWidget(screen_, 1);
  scrollBar_ = new QScrollBar(Qt::Vertical, this);
  middle->addWidget(scrollBar_);
  layout->addLayout(middle, 1);

  // An identifier is applied when editing finishes, on Return or when the field loses focus.
  connect(rxId_, &QLineEdit::editingFinished, this, [this] { applyIdentifier(rxId_, false); });
  connect(txId_, &QLineEdit::editingFinished, this, [this] { applyIdentifier(txId_, true); });
  // The scroll bar counts from the oldest history line; the screen from the live screen back.
  connect(scrollBar_, &QScrollBar::valueChanged, this,
          [this](int v) { screen_->setScrollBack(scrollBar_->maximum() - v); });
  connect(screen_, &TerminalScreenWidget::scrollRequested, this,
          [this](int lines) { scrollBar_->setValue(scrollBar_->value() - lines); });

  // The menus must exist before showSettings, which sets their check marks and captions, and
  // before showStatus, which enables pause_ and run_.
  buildMenus(bar);
  showSettings();
  showStatus();
}

// Adds a menu item whose text Captions supplies for caption, and gives it an object name.
QAction* TerminalWindow::addAction(QMenu* menu, const char* caption, const char* objectName) {
  QAction* a = captions_.text(menu->addAction(QString()), caption);
  a->setObjectName(QString::fromLatin1(objectName));
  return a;
}

void TerminalWindow::buildMenus(QMenuBar* bar) {
  // Menu titles are set through Captions::property so they follow the current language.
  auto addMenu = [this, bar](const char* title) {
    QMenu* m = bar->addMenu(QString());
    captions_.property(m, "title", title);
    return m;
  };
  QMenu* file = addMenu("&File");
  connect(addAction(file, "&Send Text File", "MI_SendTextFile"), &QAction::triggered, this,
          [this] { sendTextFile(); });
  file->addSeparator();
  connect(addAction(file, "Close", "MI_Close"), &QAction::triggered, this, [this] { close(); });

  QMenu* edit = addMenu("&Edit");
  // Erasing also clears the selection, whose rows would otherwise refer to text that is gone, then
  // repaints through refresh.
  connect(addAction(edit, "&Erase text window", "MI_Erase"), &QAction::triggered, this, [this] {
    terminal_.erase();
    screen_->clearSelection();
    refresh(UiTopic::kTerminal);
  });
  QAction* copy = addAction(edit, "&Copy", "MI_Copy");
  // Copy and paste use Ctrl+Shift, as the help text states, leaving plain Ctrl combinations to the
  // screen's key handling.
  copy->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
  connect(copy, &QAction::triggered, this, [this] { copySelection(); });
  QAction* pasteAction = addAction(edit, "&Paste", "MI_Paste");
  pasteAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V));
  connect(pasteAction, &QAction::triggered, this, [this] { paste(); });
  connect(addAction(edit, "&Send selected text", "MI_SendSelection"), &QAction::triggered, this,
          [this] { sendSelection(); });

  QMenu* settings = addMenu("&Settings");
  sendImmediately_ = addAction(settings, "Send characters &immediately", "MI_SendImmediately");
  sendLines_ = addAction(settings, "Send complete &lines on ENTER key only", "MI_SendLines");
  doNotSend_ = addAction(settings, "Do &not send typed text", "MI_DoNotSend");
  acknowledge_ = addAction(settings, "Send &acknowledge for each received frame", "MI_Acknowledge");
  // Each choice calls the Terminal and then reads every setting back through showSettings, so the
  // check marks show what the Terminal kept rather than what was clicked.
  for (QAction* a : {sendImmediately_, sendLines_, doNotSend_, acknowledge_}) a->setCheckable(true);
  connect(sendImmediately_, &QAction::triggered, this, [this] {
    terminal_.chooseSendImmediately();
    showSettings();
  });
  connect(sendLines_, &QAction::triggered, this, [this] {
    terminal_.chooseSendLinesOnEnter();
    showSettings();
  });
  connect(doNotSend_, &QAction::triggered, this, [this] {
    terminal_.chooseDoNotSend();
    showSettings();
  });
  connect(acknowledge_, &QAction::triggered, this, [this] {
    terminal_.toggleAcknowledge();
    showSettings();
  });
  settings->addSeparator();
  maxLinesMenu_ = settings->addMenu(QString());
  maxLinesMenu_->menuAction()->setObjectName(QStringLiteral("MI_MaxLines"));
  for (int n : kTerminalTextLineChoices) {
    QAction* a = maxLinesMenu_->addAction(QString::number(n));
    Captions::markData(a);
    a->setCheckable(true);
    // A new line limit can change the number of history lines, so the scroll bar is resynchronised
    // too.
    connect(a, &QAction::triggered, this, [this, n] {
      terminal_.setMaxTextLines(n);
      showSettings();
      updateScrollBar();
    });
    // Each action is kept with its value so showSettings can check the one in use.
    maxLines_.emplace_back(a, n);
  }
  QMenu* emulation = settings->addMenu(QString());
  captions_.property(emulation, "title", "Terminal Emulation:");
  emulation->menuAction()->setObjectName(QStringLiteral("MI_Emulation"));
  const std::pair<const char*, TerminalEmulation> kEmulations[] = {
      {"VT52", TerminalEmulation::kVt52},
      {"VT100", TerminalEmulation::kVt100},
      {"ANSI", TerminalEmulation::kAnsi},
      {"ASCII", TerminalEmulation::kAscii},
      {"NVK Keyboards (remote control)", TerminalEmulation::kNvk},
  };
  for (const auto& [caption, mode] : kEmulations) {
    QAction* a = captions_.text(emulation->addAction(QString()), caption);
    a->setCheckable(true);
    // The binding is copied into a plain variable because a structured binding cannot be captured
    // by a lambda before C++20.
    const TerminalEmulation m = mode;
    connect(a, &QAction::triggered, this, [this, m] {
      terminal_.setEmulation(m);
      showSettings();
    });
    emulations_.emplace_back(a, m);
  }
  font_ = settings->addAction(QString());
  font_->setObjectName(QStringLiteral("MI_Font"));
  connect(font_, &QAction::triggered, this, [this] { chooseFont(); });
  stayOnTop_ = addAction(settings, "Keep this window on &top of main window", "MI_StayOnTop");
  stayOnTop_->setCheckable(true);
  // Changing a window flag hides a visible widget in Qt, so the window is shown again if it was
  // visible.
  connect(stayOnTop_, &QAction::triggered, this, [this](bool on) {
    terminal_.setStayOnTop(on);
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (visible) show();
  });

  QMenu* connectMenu = addMenu("&Connect..");
  connect_ = connectMenu->addAction(QString());
  connect_->setObjectName(QStringLiteral("MI_ConnectServer"));
  // The connect item's caption comes from the Terminal's connectCaption(), so showSettings runs
  // after connecting and each time the menu is about to open.
  connect(connect_, &QAction::triggered, this, [this] {
    terminal_.connect();
    showSettings();
    refresh(UiTopic::kTerminal);
  });
  connect(addAction(connectMenu, "Disconnect", "MI_Disconnect"), &QAction::triggered, this,
          [this] { terminal_.disconnect(); });
  connect(connectMenu, &QMenu::aboutToShow, this, [this] { showSettings(); });

  // Pause and Run sit directly on the menu bar; showStatus enables only the one that would change
  // the state.
  pause_ = bar->addAction(QString());
  captions_.text(pause_, "&Pause");
  pause_->setObjectName(QStringLiteral("MI_Pause"));
  connect(pause_, &QAction::triggered, this, [this] {
    terminal_.setPaused(true);
    showStatus();
  });
  run_ = bar->addAction(QString());
  captions_.text(run_, "&Run");
  run_->setObjectName(QStringLiteral("MI_Run"));
  connect(run_, &QAction::triggered, this, [this] {
    terminal_.setPaused(false);
    showStatus();
  });
  QAction* help = bar->addAction(QString());
  captions_.text(help, "&Help");
  connect(help, &QAction::triggered, this, [this] {
    app_.ui().showMessageBox(
        "CAN Text Terminal",
        "Frames received with the Rx-ID are shown as text (VT52 / ANSI escape sequences); typed keys, pasted "
        "text, the selection and text files are sent with the Tx-ID, one frame of up to 8 characters every "
        "50 ms (Tx-ID -1: never send).\n"
        "Copy: Ctrl+Shift+C, Paste: Ctrl+Shift+V. The scroll bar and the mouse wheel show the lines scrolled "
        "off the screen (\"Max number of text lines\").\n"
        "Connect.. makes this terminal the keyboard and display of a remote terminal server; Disconnect "
        "ends that.");
  });
}

void TerminalWindow::showSettings() {
  const TerminalSettings& s = terminal_.settings();
  // Records the settings version now on screen, so refresh reloads only when the Terminal has
  // changed something.
  settingsShown_ = terminal_.settingsVersion();
  // A field that has focus keeps what the user is typing.
  if (!rxId_->hasFocus()) rxId_->setText(IdText(s.canIdRx));
  if (!txId_->hasFocus()) txId_->setText(IdText(s.canIdTx));
  sendImmediately_->setChecked(s.txOptions & TerminalSettings::kSendImmediately);
  sendLines_->setChecked((s.txOptions & TerminalSettings::kSendLines) != 0);
  // Do not send is checked when neither of the two lowest option bits is set.
  doNotSend_->setChecked((s.txOptions & 3) == 0);
  acknowledge_->setChecked((s.txOptions & TerminalSettings::kAcknowledge) != 0);
  for (auto& [action, n] : maxLines_) action->setChecked(n == s.maxTextLines);
  // The callbacks read the Terminal's settings when they run rather than using s, so each call
  // shows the values current at that moment.
  captions_.set(maxLinesMenu_, "title", "Max number of text lines: ", [this](const QString& t) {
    maxLinesMenu_->setTitle(t + QString::number(terminal_.settings().maxTextLines));
  });
  for (auto& [action, mode] : emulations_) action->setChecked(mode == terminal_.emulation());
  captions_.set(font_, "text", "Select terminal &font (", [this](const QString& t) {
    const TerminalSettings& now = terminal_.settings();
    font_->setText(t + QString::fromStdString(now.fontName) + QStringLiteral(", size=") +
                   QString::number(now.fontSize) + QStringLiteral(")"));
  });
  // formStyle 1 is read as stay on top, here and in showEvent.
  stayOnTop_->setChecked(s.formStyle == 1);
  captions_.text(connect_, terminal_.connectCaption());
  // fontStyle bit 0 is bold and bit 1 is italic, the packing chooseFont writes. The screen font is
  // replaced only when it differs, because replacing it re-lays out and repaints the widget.
  QFont font(QString::fromStdString(s.fontName), s.fontSize);
  font.setStyleHint(QFont::Monospace);
  font.setFixedPitch(true);
  font.setBold(s.fontStyle & 1);
  font.setItalic(s.fontStyle & 2);
  if (font != screen_->font()) screen_->setTerminalFont(font);
}

void TerminalWindow::showStatus() {
  const TerminalScreen& s = terminal_.screen();
  // The cursor is shown as line:column, both taken from the live screen.
  cursorPos_->setText(QStringLiteral("%1:%2").arg(s.cursorLine()).arg(s.cursorColumn()));
  QString status = terminal_.paused() ? captions_.text("PAUSED") : QString();
  // Receive and transmit losses are reported as one total, only when it is above zero.
  const uint64_t dropped = terminal_.receiveDropped() + terminal_.transmitDropped();
  if (dropped > 0) {
    if (!status.isEmpty()) status += QStringLiteral("  ");
    status += captions_.text("characters dropped:") + QLatin1Char(' ') + QString::number(dropped);
  }
  status_->setText(status);
  pause_->setEnabled(!terminal_.paused());
  run_->setEnabled(terminal_.paused());
}

// The scroll bar runs from 0 (the oldest history line) to the history count (the live screen). A
// view at the bottom stays there as history grows, and a view scrolled back keeps its distance
// from the live screen: history growing from 50 to 60 with scroll-back 5 gives value 55. Signals
// are blocked while the range and value change, and the screen is set explicitly at the end.
void TerminalWindow::updateScrollBar() {
  const int history = static_cast<int>(terminal_.screen().history().size());
  const bool atBottom = scrollBar_->value() == scrollBar_->maximum();
  const int back = screen_->scrollBack();
  const QSignalBlocker block(scrollBar_);
  scrollBar_->setRange(0, history);
  scrollBar_->setPageStep(TerminalScreen::kLines);
  scrollBar_->setValue(atBottom ? history : std::max(0, history - back));
  screen_->setScrollBack(scrollBar_->maximum() - scrollBar_->value());
}

void TerminalWindow::refresh(UiTopic topic) {
  // Other topics are ignored.
  if (topic != UiTopic::kTerminal) return;
  if (terminal_.settingsVersion() != settingsShown_) showSettings();
  // takeRedraw hands over the set of screen lines changed since the last call.
  screen_->redrawLines(terminal_.takeRedraw());
  updateScrollBar();
  showStatus();
}

void TerminalWindow::applyIdentifier(QLineEdit* edit, bool transmit) {
  const std::string text = edit->text().trimmed().toStdString();
  char* end = nullptr;
  // With base 0, strtoll accepts decimal, 0x hexadecimal and leading-0 octal. The whole trimmed
  // text must parse and lie in -1..0xFFFFFFFF, so "0x1A0" gives 416 while "12z" or an empty field
  // is refused. -1 is taken for transmit but ignored for receive.
  const long long v = std::strtoll(text.c_str(), &end, 0);
  const bool ok = !text.empty() && end != nullptr && *end == '\0' && v >= -1 && v <= 0xFFFFFFFFll;
  if (ok) {
    if (transmit)
      terminal_.setTransmitId(v);
    else if (v >= 0)
      terminal_.setReceiveId(v);
  }
  showSettings();  // a text that is no identifier shows the one in use again
}

void TerminalWindow::sendTextFile() {
  FileDialogRequest request;
  request.title = captions_.text("Send TEXT FILE through the CAN Text Terminal");
  request.filters = QtNameFilters("Text files (*.txt)|*.TXT");
  const QString path = tools_.host().chooseFile(request);
  // An empty path sends nothing.
  if (!path.isEmpty()) subsystem_.sendTextFile(path.toStdString());
}

void TerminalWindow::copySelection() {
  const QString text = screen_->selectedText();
  // An empty selection leaves the clipboard as it was.
  if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

void TerminalWindow::paste() {
  const QString text = QApplication::clipboard()->text();
  // Pasted text gets the same Latin-1 conversion as typing but goes out in one sendText call;
  // showStatus follows because the dropped count it shows may have changed.
  if (!text.isEmpty()) terminal_.sendText(ToDeviceBytes(text));
  showStatus();
}

void TerminalWindow::sendSelection() {
  const QString text = screen_->selectedText();
  if (!text.isEmpty()) terminal_.sendText(ToDeviceBytes(text));
  showStatus();
}

void TerminalWindow::chooseFont() {
  bool ok = false;
  const QFont chosen = QFontDialog::getFont(
      &ok, screen_->font(), this, captions_.text("Select terminal font"), QFontDialog::MonospacedFonts);
  if (!ok) return;
  // A font sized in pixels reports a point size of -1, so the size falls back to 10; bold and
  // italic are packed as bits 0 and 1.
  terminal_.setFont(chosen.family().toStdString(), chosen.pointSize() > 0 ? chosen.pointSize() : 10,
                    (chosen.bold() ? 1 : 0) | (chosen.italic() ? 2 : 0));
  showSettings();
}

void TerminalWindow::showEvent(QShowEvent* event) {
  // The saved place is applied only on the first show, and later shows keep wherever the window
  // was. A zero width or height uses sizeHint, and a left or top of -1 leaves the position to the
  // window system.
  if (!placed_) {
    const WindowPlace& place = tools_.places().place(kPlaceSection);
    if (place.width > 0 && place.height > 0)
      resize(place.width, place.height);
    else
      resize(sizeHint());
    if (place.left != -1 && place.top != -1) move(place.left, place.top);
    setWindowFlag(Qt::WindowStaysOnTopHint, terminal_.settings().formStyle == 1);
    placed_ = true;
  }
  // The terminal is opened on every show and closed in closeEvent; refresh then draws whatever it
  // currently holds.
  terminal_.open();
  QWidget::showEvent(event);
  screen_->setFocus();
  refresh(UiTopic::kTerminal);
}

void TerminalWindow::closeEvent(QCloseEvent* event) {
  // The window's place is kept before the terminal is closed and the close goes ahead.
  KeepWindowPlace(*this, tools_.places().place(kPlaceSection), true);
  terminal_.close();
  QWidget::closeEvent(event);
}

namespace {

QWidget* MakeTerminalWindow(ToolWindows& tools) {
  // The window is created with the host's parent widget and the Qt::Window flag, so it is a
  // top-level window.
  return new TerminalWindow(tools, tools.host().parent);
}

void ShowTerminalWindow(ToolWindows&, QWidget* window, const QString&) {
  // Raising and activating also bring an already open window to the front.
  window->show();
  window->raise();
  window->activateWindow();
}

}  // namespace

// Registers the terminal as a tool window that listens to kTerminal and is opened by one item in
// the View menu and one in the Tools menu.
void AddTerminalWindow(ToolWindowRows& rows) {
  // The terminal closes after the other tool windows, as the program always closed it.
  ToolRow row{ToolId::kSettings,
              "TerminalF",
              TerminalWindow::kPlaceSection,
              5,
              {UiTopic::kTerminal},
              false,
              MakeTerminalWindow,
              ShowTerminalWindow,
              nullptr};
  rows.add(std::move(row),
           {{ToolMenu::kView, "CAN &Text Terminal", "MI_ViewTextTerminal", ToolId::kSettings, nullptr},
            {ToolMenu::kTools, "CAN &Text Terminal", "MI_TextTerminal", ToolId::kSettings, nullptr}});
}

}  // namespace busprobe
