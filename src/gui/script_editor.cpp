/*
 * Implements the script editor and the command pane around it. The editor is a plain-text edit
 * with a margin widget that it places in a left viewport margin and paints itself: been-here bars,
 * breakpoint dots and 1-based line numbers from the attached LineMarkers, where a left click
 * toggles a breakpoint. A tooltip over the viewport resolves the word under the mouse against the
 * attached InterpState and shows its formatted value. CommandPane loads the CommandFile text into
 * the editor with bare line feeds and writes each user edit back with the file's own line end and
 * encoding. refreshRunState and programEnded take the highlighted line and the execution label
 * from the attached ScriptProgram, and do nothing until attachProgram has been given one.
 */
#include "gui/script_editor.h"

#include <QFontDatabase>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QTextBlock>
#include <QToolTip>
#include <QVBoxLayout>
#include <cstdio>

#include "gui/gui_user_interface.h"

namespace busprobe {

namespace {
// Margin layout: the been-here bar and the breakpoint dot left of the line numbers.
constexpr int kMarkColumn = 16;
constexpr int kBeenHereWidth = 4;
// The dot spans x 6 to 15, after the 4-pixel bar and a 2-pixel gap, so it ends just before the
// number column at x 16.
constexpr int kDotDiameter = 9;
const QColor kBeenHereColour(0, 0, 255);
const QColor kBreakpointColour(220, 0, 0);
const QColor kExecutionLineColour(255, 255, 150);
const QColor kMarginColour(236, 236, 236);

// Only ASCII letters, digits and underscore count; the range check keeps non-ASCII letters such as
// umlauts out of a name.
bool IsNameChar(QChar ch) {
  return ch.unicode() < 128 && (ch.isLetterOrNumber() || ch == QLatin1Char('_'));
}

// Index text inside brackets: a number (decimal or 0x hex) or an integer variable. False when it is
// anything else; an expression is not evaluated from a tooltip.
bool SimpleIndex(const QString& text, const InterpState& state, int32_t& index) {
  // Trimmed, so "[ i ]" reads like "[i]".
  const QString t = text.trimmed();
  if (t.isEmpty()) return false;
  bool ok = false;
  // "0x1F" parses as 31 in base 16 and "12" as decimal 12; anything toLongLong rejects falls
  // through to the variable lookup.
  const qlonglong value = t.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)
                              ? t.mid(2).toLongLong(&ok, 16)
                              : t.toLongLong(&ok, 10);
  if (ok) {
    // Cut to 32 bits, the width of the integer read from a variable below.
    index = static_cast<int32_t>(value);
    return true;
  }
  const int entry = state.findVariable(t.toStdString());
  // Only a known variable of integer type serves as an index; a float or string variable yields no
  // element.
  if (entry < 0 || state.variable(entry).value.type != kTypeInteger) return false;
  index = state.variable(entry).value.i;
  return true;
}
}  // namespace

QString FormatInspectedValue(const ScriptValue& value, int base) {
  switch (value.type) {
    case kTypeInteger: {
      // Hex and binary show the 32-bit pattern, so -1 reads 0xFFFFFFFF or "0b" and 32 ones, while
      // decimal keeps the sign.
      const auto bits = static_cast<uint32_t>(value.i);
      if (base == 16) return QStringLiteral("0x") + QString::number(bits, 16).toUpper();
      if (base == 2) return QStringLiteral("0b") + QString::number(bits, 2);
      return QString::number(value.i);
    }
    case kTypeFloat:
    case kTypeMixed: {
      char text[64];
      // %lg picks fixed or exponent form, e.g. 0.5 or 1e+20.
      std::snprintf(text, sizeof text, "%lg", value.f);
      return QString::fromLatin1(text);
    }
    case kTypeSpecial: {
      const std::string_view name = specialName(value.i);
      // A special value without a name is shown as its number.
      return name.empty() ? QString::number(value.i)
                          : QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
    }
    case kTypeString:
      return CoreTextToQt(value.text());
    default:
      return QStringLiteral("UNUSED");
  }
}

// The line-number margin; painting and clicks are the editor's, which knows the text layout.
class ScriptMargin : public QWidget {
 public:
  // A child of the editor, not of its viewport, so it sits in the strip the left viewport margin
  // leaves free and does not scroll with the text by itself.
  explicit ScriptMargin(ScriptEditor* editor) : QWidget(editor), editor_(editor) {
    setObjectName(QStringLiteral("ScriptMargin"));
  }
  QSize sizeHint() const override { return QSize(editor_->marginWidth(), 0); }

 protected:
  void paintEvent(QPaintEvent* event) override { editor_->paintMargin(event); }
  void mousePressEvent(QMouseEvent* event) override {
    // The margin's top equals the viewport's top, as only a left viewport margin is set, so this y
    // serves directly as a viewport y.
    if (event->button() == Qt::LeftButton) editor_->marginClicked(static_cast<int>(event->position().y()));
  }

 private:
  ScriptEditor* editor_;
};

ScriptEditor::ScriptEditor(QWidget* parent) : QPlainTextEdit(parent), margin_(new ScriptMargin(this)) {
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // A growing line count may need one more digit in the margin, e.g. from 999 to 1000 lines.
  connect(this, &QPlainTextEdit::blockCountChanged, this, [this] {
    updateMarginWidth();
    // The marks belong to line numbers, not to text: inserted lines move the text under them.
    margin_->update();
  });
  // updateRequest reports each viewport repaint or scroll; scrollMargin keeps the margin in step.
  connect(this, &QPlainTextEdit::updateRequest, this, &ScriptEditor::scrollMargin);
  updateMarginWidth();
}

void ScriptEditor::setMarkers(LineMarkers* markers) {
  markers_ = markers;
  margin_->update();
}

void ScriptEditor::setDisplayBase(int base) {
  // Any other value, e.g. 8, becomes 10.
  base_ = (base == 16 || base == 2) ? base : 10;
}

void ScriptEditor::setExecutionLine(int line) {
  // The periodic refresh passes the same line again and again; the early return spares rebuilding
  // the extra selections each time.
  if (line == executionLine_) return;
  executionLine_ = line;
  applyHighlight();
}

void ScriptEditor::applyHighlight() {
  QList<QTextEdit::ExtraSelection> selections;
  // A line past the end gives an invalid block and so clears the highlight.
  const QTextBlock block = executionLine_ >= 0 ? document()->findBlockByNumber(executionLine_) : QTextBlock();
  if (block.isValid()) {
    QTextEdit::ExtraSelection selection;
    selection.format.setBackground(kExecutionLineColour);
    selection.format.setProperty(QTextFormat::FullWidthSelection, true);
    selection.cursor = QTextCursor(block);
    selections.append(selection);
  }
  // Replaces all extra selections, so the previous highlight disappears.
  setExtraSelections(selections);
}

int ScriptEditor::marginWidth() const {
  int digits = 1;
  // Digits of the line count, at least 3: 50 lines give 3, 1234 give 4. With a '9' 8 pixels wide
  // and 3 digits the margin is 16 + 24 + 6 = 46 pixels.
  for (int n = std::max(1, blockCount()); n >= 10; n /= 10) ++digits;
  digits = std::max(digits, 3);
  return kMarkColumn + fontMetrics().horizontalAdvance(QLatin1Char('9')) * digits + 6;
}

void ScriptEditor::updateMarginWidth() {
  // The text moves right by the margin's width first; then the margin covers that left strip of
  // the contents rect over its full height.
  setViewportMargins(marginWidth(), 0, 0, 0);
  const QRect area = contentsRect();
  margin_->setGeometry(QRect(area.left(), area.top(), marginWidth(), area.height()));
}

void ScriptEditor::resizeEvent(QResizeEvent* event) {
  QPlainTextEdit::resizeEvent(event);
  // The margin's height has to follow the editor's.
  updateMarginWidth();
}

void ScriptEditor::scrollMargin(const QRect& rect, int dy) {
  // A scroll shifts the margin's pixels by the same dy; otherwise only the strip beside the
  // repainted viewport rect is redrawn.
  if (dy != 0) {
    margin_->scroll(0, dy);
  } else {
    margin_->update(0, rect.y(), margin_->width(), rect.height());
  }
  // A repaint of the whole viewport, e.g. after a font change, may change the digit width, so the
  // margin width is recomputed.
  if (rect.contains(viewport()->rect())) updateMarginWidth();
}

void ScriptEditor::redrawMargin() {
  margin_->update();
}

void ScriptEditor::redrawMarginLines(const std::vector<int>& lines) {
  for (int line : lines) {
    const QRect row = marginRow(line);
    // Lines off screen give an empty rect and are skipped.
    if (!row.isEmpty()) margin_->update(row);
  }
}

QRect ScriptEditor::marginRow(int line) const {
  const QTextBlock block = document()->findBlockByNumber(line);
  // A missing or hidden block has no row.
  if (!block.isValid() || !block.isVisible()) return QRect();
  // Block geometry is in document coordinates; adding the content offset gives the viewport y that
  // the margin shares.
  const QRectF geometry = blockBoundingGeometry(block).translated(contentOffset());
  // Rows lying wholly above or below the viewport count as off screen.
  if (geometry.bottom() < 0 || geometry.top() > viewport()->height()) return QRect();
  return QRect(0, static_cast<int>(geometry.top()), margin_->width(), static_cast<int>(geometry.height()));
}

int ScriptEditor::lineAtMarginY(int y) const {
  QTextBlock block = firstVisibleBlock();
  qreal top = blockBoundingGeometry(block).translated(contentOffset()).top();
  // Walks down from the first visible block adding up block heights; once a block starts below y
  // the loop stops, so a y under the last line yields -1.
  while (block.isValid() && top <= y) {
    const qreal bottom = top + blockBoundingRect(block).height();
    if (block.isVisible() && y < bottom) return block.blockNumber();
    block = block.next();
    top = bottom;
  }
  return -1;
}

void ScriptEditor::paintMargin(QPaintEvent* event) {
  QPainter painter(margin_);
  // Only the damaged rect is filled, and only blocks crossing it are drawn.
  painter.fillRect(event->rect(), kMarginColour);
  painter.setFont(font());
  const int lineHeight = fontMetrics().height();
  // Numbers are right-aligned between x 16 and 3 pixels before the margin's right edge.
  const int numberWidth = margin_->width() - kMarkColumn - 3;

  QTextBlock block = firstVisibleBlock();
  qreal top = blockBoundingGeometry(block).translated(contentOffset()).top();
  while (block.isValid() && top <= event->rect().bottom()) {
    const qreal bottom = top + blockBoundingRect(block).height();
    if (block.isVisible() && bottom >= event->rect().top()) {
      const int line = block.blockNumber();
      const int y = static_cast<int>(top);
      if (markers_ && markers_->beenHere(line))
        painter.fillRect(0, y, kBeenHereWidth, lineHeight, kBeenHereColour);
      if (markers_ && markers_->breakpoint(line)) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(kBreakpointColour);
        painter.setRenderHint(QPainter::Antialiasing, true);
        // The dot is centred on the first text line: with a line height of 15 its top is y + (15 -
        // 9) / 2 = y + 3.
        painter.drawEllipse(
            QRectF(kBeenHereWidth + 2, y + (lineHeight - kDotDiameter) / 2.0, kDotDiameter, kDotDiameter));
        // Antialiasing is on only for the dot; the bar and the numbers are drawn without it.
        painter.setRenderHint(QPainter::Antialiasing, false);
      }
      painter.setPen(Qt::darkGray);
      painter.drawText(kMarkColumn, y, numberWidth, lineHeight, Qt::AlignRight | Qt::AlignVCenter,
                       QString::number(line + 1));
    }
    block = block.next();
    top = bottom;
  }
}

void ScriptEditor::marginClicked(int y) {
  const int line = lineAtMarginY(y);
  // Clicks without markers, below the text, or on lines at or beyond kMaxScriptLines do nothing.
  if (!markers_ || line < 0 || line >= kMaxScriptLines) return;
  markers_->toggleBreakpoint(line);
  // Only the clicked row is repainted.
  margin_->update(marginRow(line));
}

QString ScriptEditor::inspectAt(const QPoint& viewportPos) const {
  if (!variables_) return QString();
  const QTextCursor cursor = cursorForPosition(viewportPos);
  const QRect caret = cursorRect(cursor);
  // cursorForPosition always returns some position; a mouse below the last line falls outside the
  // caret's rect and gets no tooltip.
  if (viewportPos.y() < caret.top() || viewportPos.y() > caret.bottom()) return QString();
  // The nearest caret position may lie on either side of the character under the mouse; beyond
  // the end of a line there is no character at all.
  const int column = cursor.positionInBlock() - (viewportPos.x() < caret.left() ? 1 : 0);
  // With the caret at block position 5 and the mouse left of it, column 4 is inspected; a column
  // at or past the line's end is rejected in inspectWord.
  return inspectWord(cursor.block().text(), column);
}

QString ScriptEditor::inspectWord(const QString& line, int column) const {
  const int length = static_cast<int>(line.size());
  // A column outside the line or on a non-name character gives no tooltip.
  if (column < 0 || column >= length || !IsNameChar(line[column])) return QString();
  int start = column, end = column;
  while (start > 0 && IsNameChar(line[start - 1])) --start;
  while (end < length && IsNameChar(line[end])) ++end;
  // The run is widened both ways to the whole name: pointing at 'u' in "x = count1 + 2" gives
  // "count1".
  const QString name = line.mid(start, end - start);
  // A run starting with a digit, such as "12", is a number and not looked up.
  if (!name[0].isLetter() && name[0] != QLatin1Char('_')) return QString();
  const int entry = variables_->findVariable(name.toStdString());
  // Names the interpreter does not know give no tooltip.
  if (entry < 0) return QString();

  // An element "name[index]" when the index is simple enough to read without evaluating.
  if (end < length && line[end] == QLatin1Char('[')) {
    // The bracket must follow the name directly; the index text lies between it and the first ']'
    // after it.
    const int close = static_cast<int>(line.indexOf(QLatin1Char(']'), end + 1));
    int32_t index = 0;
    // An index that is not simple, such as "i+1", falls back to showing the whole variable below.
    if (close > end && SimpleIndex(line.mid(end + 1, close - end - 1), *variables_, index)) {
      const ScriptValue* element = variables_->element(entry, index);
      // When the state returns no element for this index, there is no tooltip at all, not the
      // whole variable.
      if (!element) return QString();
      // E.g. "buf[3] = 0x1F" in base 16.
      return QStringLiteral("%1[%2] = %3").arg(name).arg(index).arg(FormatInspectedValue(*element, base_));
    }
  }
  return QStringLiteral("%1 = %2").arg(name, FormatInspectedValue(variables_->variable(entry).value, base_));
}

bool ScriptEditor::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const QString text = inspectAt(help->pos());
    // Also hides a tooltip still shown for an earlier word.
    if (text.isEmpty()) {
      QToolTip::hideText();
      event->ignore();
    } else {
      QToolTip::showText(help->globalPos(), text, viewport());
    }
    // Returning true in both cases keeps the base class from showing a tooltip of its own.
    return true;
  }
  return QPlainTextEdit::viewportEvent(event);
}

void ScriptEditor::showLine(int line) {
  const QTextBlock block = document()->findBlockByNumber(line);
  // A line past the end is ignored.
  if (!block.isValid()) return;
  setTextCursor(QTextCursor(block));
  ensureCursorVisible();
}

void ScriptEditor::setScriptReadOnly(bool on) {
  setReadOnly(on);
  // Turning read-only off leaves restoring the editing interaction to setReadOnly.
  if (on) setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

// --- CommandPane

CommandPane::CommandPane(CommandFile& file, MainWindowSettings& settings, Captions& captions, QWidget* parent)
    : QWidget(parent),
      file_(file),
      captions_(captions),
      settings_(settings),
      title_(new QLabel(this)),
      execution_(new QLabel(this)),
      editor_(new ScriptEditor(this)),
      zoomAction_(captions.text(new QAction(this), "Zoom In")),
      findAction_(captions.text(new QAction(this), "Find text in command window..")),
      readOnlyAction_(captions.text(new QAction(this), "READ ONLY (script not editable)")),
      baseHeading_(captions.text(new QAction(this), "Display format to inspect variables via mouse :")),
      baseGroup_(new QActionGroup(this)) {
  title_->setContentsMargins(2, 0, 2, 0);
  execution_->setObjectName(QStringLiteral("Lab_ExecLine"));
  // Made of captions and the core's error texts, anew at each change.
  Captions::markData(execution_);
  execution_->setContentsMargins(2, 0, 2, 0);
  editor_->setObjectName(QStringLiteral("RichEd_Command"));
  // The pane builds its own menu in showPopup.
  editor_->setContextMenuPolicy(Qt::CustomContextMenu);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addWidget(title_);
  layout->addWidget(execution_);
  layout->addWidget(editor_, 1);

  readOnlyAction_->setCheckable(true);
  connect(readOnlyAction_, &QAction::triggered, this, [this](bool on) { setReadOnly(on); });
  // Disabled, so it shows as a heading in the menu but cannot be chosen.
  baseHeading_->setEnabled(false);
  static constexpr struct {
    const char* caption;
    int base;
  } kBases[] = {{"&Decimal", 10}, {"&Hexadecimal", 16}, {"&Binary", 2}};
  for (size_t i = 0; i < baseActions_.size(); ++i) {
    QAction* action = captions_.text(new QAction(this), kBases[i].caption);
    action->setCheckable(true);
    const int base = kBases[i].base;
    // Choosing a base stores it in the settings and applies it to the next tooltip at once.
    connect(action, &QAction::triggered, this, [this, base] {
      settings_.displayBaseForInspector = base;
      editor_->setDisplayBase(base);
    });
    // The group makes the three checkable actions exclusive.
    baseGroup_->addAction(action);
    baseActions_[i] = action;
  }
  // The stored value passes through setDisplayBase first, so an odd stored value such as 8 checks
  // Decimal.
  editor_->setDisplayBase(settings_.displayBaseForInspector);
  const int base = editor_->displayBase();
  baseActions_[base == 16 ? 1 : base == 2 ? 2 : 0]->setChecked(true);
  // Also writes the setting back and sets the action's check.
  setReadOnly(settings_.scriptReadOnly != 0);

  // Connected only now; showFile then loads the text with loading_ raised.
  connect(editor_, &QPlainTextEdit::textChanged, this, &CommandPane::takeEdit);
  connect(editor_, &QWidget::customContextMenuRequested, this, &CommandPane::showPopup);
  showFile();
}

void CommandPane::showFile() {
  // latin1_ is set here and later decides the encoding in takeEdit and caretLineText.
  QString shown = CoreTextToQt(file_.text(), &latin1_);
  // The editor keeps bare line feeds; a file written with CR LF or CR alone gets its line ends
  // back on every edit.
  lineEnd_ = shown.contains(QStringLiteral("\r\n")) ? QStringLiteral("\r\n")
             : shown.contains(QLatin1Char('\r'))    ? QStringLiteral("\r")
                                                    : QStringLiteral("\n");
  // Any CR LF in the text makes CR LF the line end for all lines. CR LF is replaced before lone
  // CR; the other order would turn each CR LF into two line feeds.
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  // takeEdit ignores the textChanged that setPlainText emits, so a load is not written back as an
  // edit.
  loading_ = true;
  editor_->setPlainText(shown);
  loading_ = false;
  refreshTitle();
}

void CommandPane::refreshTitle() {
  const QString path = CoreTextToQt(file_.path());
  const bool modified = file_.modified();
  // A file's path is data; only the empty window's title is a caption.
  if (!path.isEmpty()) Captions::markData(title_);
  const QLabel* label = title_;
  // With a path the caption key is empty and the callback uses the path instead of the translated
  // text.
  captions_.set(title_, "text", path.isEmpty() ? "Command window" : "",
                [this, label, path, modified](const QString& t) {
                  QString title = path.isEmpty() ? t : path;
                  if (modified) title += captions_.text("  (modified)");
                  // The label is only set when its text really changes.
                  if (label->text() != title) title_->setText(title);
                });
}

void CommandPane::takeEdit() {
  if (loading_) return;
  QString text = editor_->toPlainText();
  // Restores the file's line end: with CR LF, "a\nb" is written back as "a\r\nb".
  if (lineEnd_ != QStringLiteral("\n")) text.replace(QStringLiteral("\n"), lineEnd_);
  // Latin-1 files go back as Latin-1 bytes, others as UTF-8.
  file_.setText(latin1_ ? text.toLatin1().toStdString() : text.toStdString());
  refreshTitle();
  emit edited();
}

std::string CommandPane::caretLineText() const {
  const QString line = editor_->textCursor().block().text();
  std::string text = latin1_ ? line.toLatin1().toStdString() : line.toStdString();
  // Cut to the program's line limit, in bytes.
  if (text.size() > kMaxScriptLineChars) text.resize(kMaxScriptLineChars);
  return text;
}

void CommandPane::attachProgram(ScriptProgram* program) {
  program_ = program;
  // A null program detaches both the marks and the inspection.
  editor_->setMarkers(program ? &program->markers() : nullptr);
  editor_->setVariables(program ? &program->interpState() : nullptr);
  refreshRunState();
}

void CommandPane::refreshRunState() {
  if (!program_) return;
  LineMarkers& markers = program_->markers();
  const bool everything = markers.refreshRequested();
  const std::vector<int> lines = markers.takeRedrawLines();
  // Queued lines are repainted row by row; the whole margin is repainted only when that was
  // requested and no lines are queued.
  if (!lines.empty()) {
    editor_->redrawMarginLines(lines);
  } else if (everything) {
    editor_->redrawMargin();
  }

  const bool running = program_->running();
  if (running) {
    // A running program clears the error left by the previous run.
    errorLabel_.clear();
    errorLine_ = -1;
  }
  // Highlight priority: the running line, then the error line, then the program counter once the
  // program has run; otherwise none.
  int line = -1;
  if (running) {
    line = program_->currentLine();
  } else if (errorLine_ >= 0) {
    line = errorLine_;
  } else if (markers.programHasRun()) {
    line = program_->programCounter();
  }
  // A line past the file's end is dropped rather than highlighted.
  if (line >= file_.lineCount()) line = -1;
  editor_->setExecutionLine(line);
  refreshExecutionLabel();
}

void CommandPane::refreshExecutionLabel() {
  QString text;
  if (!errorLabel_.isEmpty()) {
    text = errorLabel_;
  } else if (program_ && program_->running()) {
    const int line = program_->currentLine();
    // Shown 1-based; a negative current line gives plain "running".
    text = line >= 0 ? captions_.text("running, line %1").arg(line + 1) : captions_.text("running");
  } else if (editor_->executionLine() >= 0) {
    text = captions_.text("stopped before line %1").arg(editor_->executionLine() + 1);
  }
  // The label is only set when its text changes.
  if (execution_->text() != text) execution_->setText(text);
}

void CommandPane::runStarting() {
  errorLabel_.clear();
  errorLine_ = -1;
}

void CommandPane::showProgramLine(int line) {
  editor_->showLine(line);
}

void CommandPane::programEnded(const std::string& errorText) {
  // An earlier error goes even when this run ended without a message.
  errorLabel_.clear();
  errorLine_ = -1;
  if (!errorText.empty()) {
    errorLabel_ = CoreTextToQt(errorText);
    // A message stopped while running already names its line; others get the line of the last
    // interpreter error when that is a script line.
    // The core's stop message ends in its " in line %d" in the current language.
    const QString inLine = captions_.text(" in line %d");
    QString pattern = QRegularExpression::escape(inLine);
    pattern.replace(QStringLiteral("\\%d"), QStringLiteral("(\\d+)"));
    const QRegularExpressionMatch match = QRegularExpression(pattern + QLatin1Char('$')).match(errorLabel_);
    // A caption without %d is never taken as a match.
    if (inLine.contains(QStringLiteral("%d")) && match.hasMatch()) {
      errorLine_ = match.captured(1).toInt() - 1;
    } else if (program_) {
      const int line = program_->lastErrorLine();
      if (line >= 0 && line < kMaxScriptLines) {
        errorLabel_ += QString(inLine).replace(QStringLiteral("%d"), QString::number(line + 1));
        errorLine_ = line;
      }
    }
  }
  // The highlight now falls on errorLine_ when the program is not running and an error line is
  // set.
  refreshRunState();
  // After an error the caret goes to the failed line, so that Continue retries it once it is
  // mended. Otherwise the caret stays where the core or the user put it (a breakpoint's line, from
  // where Continue goes on), and only comes into view.
  if (errorLine_ >= 0) {
    editor_->showLine(errorLine_);
  } else {
    editor_->ensureCursorVisible();
  }
}

void CommandPane::setZoomed(bool zoomed) {
  captions_.text(zoomAction_, zoomed ? "Zoom Out" : "Zoom In");
}

void CommandPane::setReadOnly(bool on) {
  // Stored as 1 or 0; the constructor reads it back.
  settings_.scriptReadOnly = on ? 1 : 0;
  editor_->setScriptReadOnly(on);
  // Keeps the check in step when called from the constructor; from the action itself it is already
  // set.
  readOnlyAction_->setChecked(on);
}

void CommandPane::showPopup(const QPoint& pos) {
  QMenu menu(this);
  menu.addAction(zoomAction_);
  menu.addAction(findAction_);
  menu.addSeparator();
  menu.addAction(readOnlyAction_);
  menu.addSeparator();
  menu.addAction(baseHeading_);
  for (QAction* action : baseActions_) menu.addAction(action);
  // The editor reports pos in viewport coordinates, hence the viewport's mapping; exec returns
  // only when the menu closes.
  menu.exec(editor_->viewport()->mapToGlobal(pos));
}

}  // namespace busprobe
