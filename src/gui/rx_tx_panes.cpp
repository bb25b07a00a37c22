/*
 * Shows a FrameList in a Qt table view. FrameListModel keeps a QString copy of each list entry in
 * rows_. On refresh it applies the list's pending refresh record: rows removed at the front and
 * back, changed rows and appended rows, with a full reset when the record asks for one or when the
 * counts disagree. TrafficPane owns one model and its view, the header labels and buttons and a
 * popup menu. Its refreshList runs the model refresh, widens the single column to the widest line
 * and keeps the view at the bottom while it follows the newest line.
 */
#include "gui/rx_tx_panes.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "traffic/frame_format.h"

namespace busprobe {

namespace {
// Mark at the comment column that identifies a sent frame in the combined list; rows carrying it
// get the transmit colour.
constexpr QStringView kTransmitMark = u";[T]";
}  // namespace

// The value is read as 0x00BBGGRR with red in the lowest byte: 0x123456 gives red 0x56, green 0x34
// and blue 0x12; the top byte is ignored.
QColor WindowsColour(int value) {
  return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

QColor ContrastingText(const QColor& background) {
  // Brightness weights red, green and blue 3:2:1 over 6. White gives 255 and black text; pure blue
  // (0, 0, 255) gives 42 and white text; 127 and above count as bright.
  const int brightness = (3 * background.red() + 2 * background.green() + background.blue()) / 6;
  return brightness > 126 ? QColor(Qt::black) : QColor(Qt::white);
}

// ---------------------------------------------------------------------------------------------

FrameListModel::FrameListModel(FrameList& list, QObject* parent) : QAbstractListModel(parent), list_(list) {}

int FrameListModel::rowCount(const QModelIndex& parent) const {
  // Flat list: only the invisible root has children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant FrameListModel::data(const QModelIndex& index, int role) const {
  // Rows past the cache are answered with an empty value and are not read from the list.
  if (!index.isValid() || index.row() >= rows_.size()) return QVariant();
  const QString& text = rows_[index.row()];
  if (role == Qt::DisplayRole) return text;
  // The colour applies only when it is valid; a line too short to reach kCommentColumn yields an
  // empty slice, which never matches the mark.
  if (role == Qt::ForegroundRole && transmitColour_.isValid() &&
      QStringView(text).mid(static_cast<qsizetype>(kCommentColumn), kTransmitMark.size()) == kTransmitMark)
    return transmitColour_;
  return QVariant();
}

QString FrameListModel::textOf(size_t row) const {
  const std::string_view line = list_.entry(row).view();
  // Frame lines are ASCII; comments from dictionaries may carry Latin-1 umlauts.
  return QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size()));
}

// A full reset makes the view drop its rows and selection; it is also the only place where widest_
// can shrink, since the other paths only raise it.
void FrameListModel::rebuildAll() {
  beginResetModel();
  rows_.clear();
  rows_.reserve(static_cast<qsizetype>(list_.count()));
  widest_ = 0;
  for (size_t i = 0; i < list_.count(); ++i) {
    rows_.append(textOf(i));
    widest_ = std::max(widest_, rows_.back().size());
  }
  endResetModel();
}

FrameListModel::Result FrameListModel::refresh() {
  Result result;
  // With nothing to apply, this returns an all-zero Result and leaves pending_ untouched.
  if (!list_.changed() && !list_.rebuildPending()) return result;
  // takeRefresh fills pending_, a member reused across calls, with what changed since the last
  // take.
  list_.takeRefresh(pending_);
  const FrameListRefresh& r = pending_;
  if (r.rebuild) {
    // A rebuild reports all old rows as removed from the front, which makes a following pane
    // scroll to the bottom in refreshList.
    result.rowsRemovedFront = static_cast<size_t>(rows_.size());
    rebuildAll();
    result.rebuilt = true;
    result.rowsWritten = list_.count();
    return result;
  }

  // Counts are clamped to the rows the model has, so a removal larger than the cache removes
  // everything without going out of range. The changed-row numbers below are then checked against
  // the rows left after both removals.
  const qsizetype front = std::min<qsizetype>(static_cast<qsizetype>(r.removeFront), rows_.size());
  if (front > 0) {
    beginRemoveRows(QModelIndex(), 0, static_cast<int>(front - 1));
    rows_.remove(0, front);
    endRemoveRows();
    result.rowsRemovedFront = static_cast<size_t>(front);
  }
  const qsizetype back = std::min<qsizetype>(static_cast<qsizetype>(r.removeBack), rows_.size());
  if (back > 0) {
    const qsizetype first = rows_.size() - back;
    beginRemoveRows(QModelIndex(), static_cast<int>(first), static_cast<int>(rows_.size() - 1));
    rows_.remove(first, back);
    endRemoveRows();
  }

  // Changed rows are announced in contiguous runs, so a sorted list that shifted a block of
  // entries down, or thousands of rows changed in one tick, cost the view one repaint request per
  // run rather than one per row.
  size_t runStart = 0, runEnd = 0;
  bool inRun = false;
  auto flush = [&] {
    if (inRun) emit dataChanged(index(static_cast<int>(runStart)), index(static_cast<int>(runEnd)));
    inRun = false;
  };
  for (size_t row : r.rows) {
    // Rows outside either the cache or the list are skipped; the append step or the final count
    // check deals with them.
    if (row >= static_cast<size_t>(rows_.size()) || row >= list_.count()) continue;
    rows_[static_cast<qsizetype>(row)] = textOf(row);
    widest_ = std::max(widest_, rows_[static_cast<qsizetype>(row)].size());
    ++result.rowsWritten;
    // Example: changed rows 3, 4, 5, 9 give dataChanged for 3..5 and then for 9..9; rows listed
    // out of order, such as 5 then 4, start separate runs.
    if (inRun && row == runEnd + 1) {
      runEnd = row;
    } else {
      flush();
      runStart = runEnd = row;
      inRun = true;
    }
  }
  flush();

  const size_t have = static_cast<size_t>(rows_.size());
  // Appending happens only when the list's new rows start right after the cached ones; otherwise
  // the count check below forces a rebuild. Example: 10 cached rows, count 13 and appendFrom 10
  // append rows 10..12 and report 3.
  if (r.count > have && r.appendFrom == have) {
    beginInsertRows(QModelIndex(), static_cast<int>(have), static_cast<int>(r.count - 1));
    for (size_t i = have; i < r.count; ++i) {
      rows_.append(textOf(i));
      widest_ = std::max(widest_, rows_.back().size());
    }
    endInsertRows();
    result.rowsAppended = r.count - have;
    result.rowsWritten += result.rowsAppended;
  }

  // The model must match the list exactly; should the two ever disagree, the pane is rewritten
  // rather than left showing lines that are not there.
  if (static_cast<size_t>(rows_.size()) != r.count || r.count != list_.count()) {
    rebuildAll();
    result.rebuilt = true;
    result.rowsWritten = list_.count();
  }
  return result;
}

// ---------------------------------------------------------------------------------------------

void ClickLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  // A release counts as a click only while the pointer is still over the label, so pressing and
  // dragging off cancels it.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}

void ClickLabel::mouseDoubleClickEvent(QMouseEvent* event) {
  QLabel::mouseDoubleClickEvent(event);
  // A double-click also delivers mouse releases, so listeners see clicked as well as
  // doubleClicked.
  if (event->button() == Qt::LeftButton) emit doubleClicked();
}

// ---------------------------------------------------------------------------------------------

TrafficPane::TrafficPane(Kind kind, FrameList& list, Captions& captions, QWidget* parent)
    : QWidget(parent),
      kind_(kind),
      captions_(captions),
      title_(new ClickLabel(this)),
      count_(new QLabel(this)),
      listType_(new ClickLabel(this)),
      erase_(captions.text(new QPushButton(this), "Erase")),
      stop_(captions.text(new QPushButton(this), "Stop")),
      view_(new QTableView(this)),
      model_(new FrameListModel(list, this)),
      zoomAction_(captions.text(new QAction(this), "Zoom In")),
      settingsAction_(captions.text(new QAction(this), "Settings...")) {
  const bool rx = kind == Kind::Rx;
  setObjectName(rx ? QStringLiteral("Pane_Rx") : QStringLiteral("Pane_Tx"));
  title_->setObjectName(rx ? QStringLiteral("Lab_Rx") : QStringLiteral("Lab_Tx"));
  count_->setObjectName(rx ? QStringLiteral("Lab_RxCount") : QStringLiteral("Lab_TxCount"));
  listType_->setObjectName(rx ? QStringLiteral("Lab_RxListType") : QStringLiteral("Lab_TxListType"));
  erase_->setObjectName(rx ? QStringLiteral("Btn_RxErase") : QStringLiteral("Btn_TxErase"));
  stop_->setObjectName(rx ? QStringLiteral("Btn_RxStop") : QStringLiteral("Btn_TxStop"));
  view_->setObjectName(rx ? QStringLiteral("RichEd_Rx") : QStringLiteral("RichEd_Tx"));
  captions_.text(title_, rx ? "Rx" : "Tx");
  count_->setText(QStringLiteral("N=0"));
  Captions::markData(count_);
  listType_->setCursor(Qt::PointingHandCursor);
  captions_.tip(listType_, rx ? "double-click: history / sorted by ID" : "click: history / sorted by ID");
  // This runs before the Rx actions exist, which is why setListType checks historyAction_.
  setListType(kListHistory);
  // A narrow pane clips its header texts rather than forcing the window wider; the buttons stay.
  for (QLabel* label : {static_cast<QLabel*>(title_), count_, static_cast<QLabel*>(listType_)})
    label->setMinimumWidth(1);
  // The buttons keep their natural size and take no keyboard focus, so clicking them leaves the
  // focus where it was.
  for (QPushButton* button : {erase_, stop_}) {
    button->setFocusPolicy(Qt::NoFocus);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }

  view_->setModel(model_);
  // One column of lines of one fixed height, no headers and no grid: a table view keeps its rows'
  // positions as plain section sizes, so a pane whose 4096 rows all moved up costs about what an
  // empty one does (a list view lays out every row again after each removal).
  view_->horizontalHeader()->hide();
  view_->verticalHeader()->hide();
  view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view_->verticalHeader()->setMinimumSectionSize(1);
  view_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view_->setShowGrid(false);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  view_->setTextElideMode(Qt::ElideNone);
  view_->setWordWrap(false);
  view_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(view_, &QWidget::customContextMenuRequested, this, &TrafficPane::showPopup);
  // Whether the newest line is followed is decided where the view was last moved to (by the user
  // or by following); a resize that only changes the scroll range does not end following.
  connect(view_->verticalScrollBar(), &QScrollBar::valueChanged, this,
          [this](int value) { following_ = value >= view_->verticalScrollBar()->maximum(); });

  if (rx) {
    // Only the Rx pane gets the list type and combined actions; for Tx they are not created here,
    // and the popup adds them only for Rx.
    historyAction_ = captions.text(new QAction(this), "History");
    sortedAction_ = captions.text(new QAction(this), "Sorted by ID");
    combinedAction_ = captions.text(new QAction(this), "Rx+Tx combined");
    historyAction_->setCheckable(true);
    sortedAction_->setCheckable(true);
    combinedAction_->setCheckable(true);
    // The actions only report the choice through listTypeChosen; the shown type changes when
    // setListType is called.
    connect(historyAction_, &QAction::triggered, this, [this] { emit listTypeChosen(kListHistory); });
    connect(sortedAction_, &QAction::triggered, this, [this] { emit listTypeChosen(kListSorted); });
  }

  findAction_ =
      captions.text(new QAction(this), rx ? "Find text in RX window..." : "Find text in TX window...");
  if (rx) {
    captions_.tip(title_,
                  "Rx: received frames. Rx+Tx: received and sent frames in one list (sent ones marked ;[T]), "
                  "and the Tx pane stays empty. Double-click to switch between the two");
  } else {
    captions_.tip(
        title_,
        "Tx: the frames this program sent. It stays empty while the Rx pane shows Rx+Tx (both in one "
        "list); click here to show sent frames in this pane again");
  }
  captions_.tip(count_, rx ? "N= the number of frames received since the counters were reset"
                           : "N= the number of frames sent since the counters were reset");
  captions_.tip(view_,
                "history: one line per frame, newest at the bottom. sorted: one line per identifier, with N= "
                "its frame count and P= the time since its previous frame (ms)");
  captions_.tip(erase_, "Empties this list (the counters stay)");
  captions_.tip(stop_,
                "Stop: the list stops taking new lines (frames are still received, counted and logged); "
                "Run: it takes them again");

  auto* header = new QHBoxLayout;
  header->setContentsMargins(2, 0, 2, 0);
  header->setSpacing(8);
  header->addWidget(title_);
  header->addWidget(count_);
  header->addWidget(listType_);
  header->addStretch(1);
  header->addWidget(erase_);
  header->addWidget(stop_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addLayout(header);
  layout->addWidget(view_, 1);
}

FrameListModel::Result TrafficPane::refreshList() {
  QScrollBar* bar = view_->verticalScrollBar();
  // following_ and the scroll value are read before the model changes, because removals and
  // inserts move the scroll bar and its valueChanged handler rewrites following_.
  const bool following = following_;
  const int value = bar->value();
  const FrameListModel::Result result = model_->refresh();
  // The column is refitted only when some text was written, since only then can widestRow have
  // grown.
  if (result.rowsWritten > 0) fitColumn();
  // A sorted list keeps one line per identifier, so its scroll position is left alone.
  if (shownType_ == kListSorted) return result;
  // A following view goes to the bottom whenever rows were added, replaced wholesale or dropped
  // from the top.
  if (following) {
    if (result.rowsAppended > 0 || result.rebuilt || result.rowsRemovedFront > 0) view_->scrollToBottom();
  } else if (result.rowsRemovedFront > 0 && !result.rebuilt &&
             view_->verticalScrollMode() == QAbstractItemView::ScrollPerItem) {
    // The scroll bar counts rows: the rows in view moved up by as many as left the top.
    bar->setValue(std::max(0, value - static_cast<int>(result.rowsRemovedFront)));
  }
  return result;
}

void TrafficPane::setTitle(const QString& title) {
  // The core's header text replaces the caption; it is data from now on.
  Captions::markData(title_);
  if (title_->text() != title) title_->setText(title);
}

void TrafficPane::setStopped(bool stopped) {
  // The button caption shows the state: Run while stopped, Stop while the list takes lines.
  captions_.text(stop_, stopped ? "Run" : "Stop");
}

QString TrafficPane::ListTypeText(int type) {
  if (type == kListHistory) return QStringLiteral("history");
  if (type == kListSorted) return QStringLiteral("sorted");
  // An unknown type gets a marker text instead of an empty label.
  return QStringLiteral("?list_type?");
}

void TrafficPane::setListType(int type) {
  shownType_ = type;
  // The English word is passed to captions_ as the label's caption.
  const QByteArray english = ListTypeText(type).toLatin1();
  captions_.text(listType_, english.constData());
  if (historyAction_) {
    historyAction_->setChecked(type == kListHistory);
    sortedAction_->setChecked(type == kListSorted);
  }
}

void TrafficPane::setCountText(const QString& text) {
  if (count_->text() != text) count_->setText(text);
}

void TrafficPane::applyLook(const CanDisplaySettings& display) {
  QFont font(QString::fromStdString(display.fontName));
  // The configured face is often a Windows one; the substitute must still be fixed-pitch, or the
  // columns of the frame lines no longer line up.
  font.setStyleHint(QFont::Monospace);
  font.setFixedPitch(true);
  // A size of 0 or less keeps the face's default size.
  if (display.fontSize > 0) font.setPointSize(display.fontSize);
  // fontStyle is a bit set: 1 bold, 2 italic, 4 underline and 8 strike-out, so 5 gives bold and
  // underlined.
  font.setBold(display.fontStyle & 1);
  font.setItalic(display.fontStyle & 2);
  font.setUnderline(display.fontStyle & 4);
  font.setStrikeOut(display.fontStyle & 8);
  // Row height and column width depend on the font, so both are redone only when the font really
  // changed; each row is the line spacing plus 2 pixels.
  if (view_->font() != font) {
    view_->setFont(font);
    view_->verticalHeader()->setDefaultSectionSize(QFontMetrics(font).lineSpacing() + 2);
    fitColumn();
  }

  const QColor background =
      WindowsColour(kind_ == Kind::Rx ? display.rxBackgndColor : display.txBackgndColor);
  QPalette palette = view_->palette();
  palette.setColor(QPalette::Base, background);
  // The text is black or white, whichever contrasts with the configured background.
  palette.setColor(QPalette::Text, ContrastingText(background));
  view_->setPalette(palette);
  // Sent frames in the combined Rx list are written in the Tx pane's colour, unless that colour
  // would vanish against the Rx background.
  QColor transmit;
  if (kind_ == Kind::Rx) {
    transmit = WindowsColour(display.txBackgndColor);
    // An invalid colour makes data() return no foreground, so those rows use the palette's text
    // colour; the Tx pane always passes an invalid colour.
    if (ContrastingText(transmit) == ContrastingText(background)) transmit = QColor();
  }
  model_->setTransmitColour(transmit);
  // The viewport is repainted so rows already on screen take the new colours.
  view_->viewport()->update();
}

void TrafficPane::fitColumn() {
  // As wide as the longest line (the pane scrolls sideways to it), at least as wide as the pane.
  const int text = QFontMetrics(view_->font()).horizontalAdvance(QLatin1Char('0')) *
                   static_cast<int>(model_->widestRow() + 1);
  // Width is counted in widths of '0', which fits a fixed-pitch font. Example: a '0' 7 pixels wide
  // and a widest row of 60 characters give 7 * 61 + 8 = 435 pixels, or the viewport width if that
  // is wider.
  const int width = std::max(view_->viewport()->width(), text + 8);
  if (view_->columnWidth(0) != width) view_->setColumnWidth(0, width);
}

void TrafficPane::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Refits so the column stays at least as wide as the new viewport.
  fitColumn();
}

void TrafficPane::setZoomed(bool zoomed) {
  captions_.text(zoomAction_, zoomed ? "Zoom Out" : "Zoom In");
}

void TrafficPane::showPopup(const QPoint& pos) {
  // The menu is modal and reuses the pane's own actions, so their captions and checked states
  // carry over; the Rx-only actions come after a separator.
  QMenu menu(this);
  menu.addAction(zoomAction_);
  menu.addAction(settingsAction_);
  if (kind_ == Kind::Rx) {
    menu.addSeparator();
    menu.addAction(historyAction_);
    menu.addAction(sortedAction_);
    menu.addAction(combinedAction_);
  }
  menu.addAction(findAction_);
  menu.exec(view_->viewport()->mapToGlobal(pos));
}

bool TrafficPane::findNext(const QString& text, bool wholeWord, bool matchCase, bool fromTop) {
  // An empty search text finds nothing.
  if (text.isEmpty()) return false;
  const Qt::CaseSensitivity cs = matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
  const auto isWordChar = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); };
  // The search continues below the current row, or starts at the top when asked to or when no row
  // is current. It does not wrap, so false means no match up to the last row.
  const int start = fromTop || !view_->currentIndex().isValid() ? 0 : view_->currentIndex().row() + 1;
  for (int row = start; row < model_->rowCount(); ++row) {
    const QString line = model_->rowText(row);
    // Each next search starts one character on, so overlapping matches are tried as well.
    for (qsizetype at = line.indexOf(text, 0, cs); at >= 0; at = line.indexOf(text, at + 1, cs)) {
      const qsizetype end = at + text.size();
      // Whole word: a match bordered by a letter, a digit or an underscore is skipped, e.g. "ID"
      // inside "XID 12" is passed over.
      if (wholeWord &&
          ((at > 0 && isWordChar(line[at - 1])) || (end < line.size() && isWordChar(line[end])))) {
        continue;
      }
      const QModelIndex index = model_->index(row);
      // The matching row becomes current and is scrolled into view, so the next call starts below
      // it.
      view_->setCurrentIndex(index);
      view_->scrollTo(index);
      return true;
    }
  }
  return false;
}

}  // namespace busprobe
