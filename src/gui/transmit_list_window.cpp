/*
 * Shows the subsystem's transmit list in a table, one row per entry, with row index equal to list
 * index. Any edit (a cell, a bus or type combo) goes to takeRow, which rebuilds a copy of the
 * entry from the whole row, checks it and hands it to the subsystem; a bad cell is tinted and
 * explained in the status line while the list keeps the old entry. The filling_ flag marks writes
 * made by the window itself, so the change handlers ignore them. Counts and periodic boxes are
 * re-read on every tick phase while the window is visible.
 */
#include "gui/transmit_list_window.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include "app/transmit_list_subsystem.h"
#include "gui/gui_user_interface.h"

namespace busprobe {

namespace {

// The type column: standard or extended, each classic, FD or remote.
const char* const kTypeTexts[] = {"Standard",    "Extended",        "Standard FD",
                                  "Extended FD", "Standard remote", "Extended remote"};

// The kind's value times two, plus one when extended: even indexes are standard, odd ones
// extended, and takeRow inverts this with /2 and %2. For example, kind value 2 with extended gives
// 5, kTypeTexts[5] "Extended remote".
int TypeIndex(const TransmitEntry& e) {
  return static_cast<int>(e.kind) * 2 + (e.extended ? 1 : 0);
}

// Items are editable by default; the Sent and periodic cells pass false so they cannot be typed
// into.
QTableWidgetItem* TextItem(const QString& text, bool editable = true) {
  auto* item = new QTableWidgetItem(text);
  if (!editable) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  return item;
}

}  // namespace

// The table starts with all columns and no rows; reload at the end fills it from the list.
TransmitListWindow::TransmitListWindow(Application& app, Captions& captions, QWidget* parent)
    : QWidget(parent, Qt::Window),
      app_(app),
      subsystem_(app.subsystem<TransmitListSubsystem>()),
      captions_(captions),
      table_(new QTableWidget(0, kColumns, this)),
      status_(new QLabel(this)),
      add_(captions.text(new QPushButton(this), "&Add frame")),
      remove_(captions.text(new QPushButton(this), "&Remove")),
      help_(captions.text(new QPushButton(this), "&Help")),
      close_(captions.text(new QPushButton(this), "&Close")) {
  captions_.title(this, "Transmit list");
  table_->setObjectName(QStringLiteral("SG_TransmitList"));
  status_->setObjectName(QStringLiteral("Lab_TransmitStatus"));
  Captions::markData(status_);
  // The last header is empty because the Send column holds only buttons.
  captions_.headers(
      table_, {"Periodic", "Name", "Bus", "ID (hex)", "Type", "Data (hex bytes)", "Period ms", "Sent", ""});
  table_->verticalHeader()->setVisible(false);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Only the Data column stretches with the window; the others keep the widths set below.
  table_->horizontalHeader()->setSectionResizeMode(kColData, QHeaderView::Stretch);
  table_->setColumnWidth(kColPeriodic, 64);
  table_->setColumnWidth(kColName, 120);
  table_->setColumnWidth(kColBus, 70);
  table_->setColumnWidth(kColId, 80);
  table_->setColumnWidth(kColType, 130);
  table_->setColumnWidth(kColPeriod, 80);
  table_->setColumnWidth(kColSent, 70);
  table_->setColumnWidth(kColSend, 64);
  // The header items are guarded because captions_.headers is not shown to create every one.
  if (QTableWidgetItem* h = table_->horizontalHeaderItem(kColPeriodic))
    h->setToolTip(
        captions_.text("Checked: the frame is sent every period, on a fixed grid, until unchecked"));
  if (QTableWidgetItem* h = table_->horizontalHeaderItem(kColData))
    h->setToolTip(
        captions_.text("Data bytes in hex, e.g. 11 22 33 (up to 8; up to 64 for FD). A remote frame: the "
                       "length it asks for"));
  if (QTableWidgetItem* h = table_->horizontalHeaderItem(kColSent))
    h->setToolTip(captions_.text("Frames of this row sent so far (failed ones in brackets)"));

  captions_.tip(add_, "Adds a frame to the list (at most 64)");
  captions_.tip(remove_, "Removes the selected frames");
  captions_.tip(help_, "How the transmit list works");
  captions_.tip(close_, "Closes the window; periodic frames go on until their box is unchecked");
  add_->setObjectName(QStringLiteral("Btn_AddFrame"));
  remove_->setObjectName(QStringLiteral("Btn_RemoveFrame"));
  help_->setObjectName(QStringLiteral("Btn_Help"));
  close_->setObjectName(QStringLiteral("Btn_Close"));

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(add_);
  buttons->addWidget(remove_);
  buttons->addStretch(1);
  buttons->addWidget(help_);
  buttons->addWidget(close_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(table_, 1);
  layout->addWidget(status_);
  layout->addLayout(buttons);
  resize(820, 320);

  connect(add_, &QPushButton::clicked, this, &TransmitListWindow::addRow);
  connect(remove_, &QPushButton::clicked, this, &TransmitListWindow::removeRows);
  connect(help_, &QPushButton::clicked, this, &TransmitListWindow::helpRequested);
  connect(close_, &QPushButton::clicked, this, &QWidget::close);
  // Changes the window makes itself (filling_) are ignored. The periodic box goes straight to the
  // subsystem without checking the other cells, and refreshCounts then shows the state the list
  // actually took. Any other edited cell takes the whole row.
  connect(table_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (filling_) return;
    const int row = item->row();
    if (item->column() == kColPeriodic) {
      subsystem_.setPeriodic(static_cast<size_t>(row), item->checkState() == Qt::Checked);
      refreshCounts();
      return;
    }
    takeRow(row);
  });
  reload();
}

// Null when the row has no widget in the Send column.
QPushButton* TransmitListWindow::sendButton(int row) const {
  return qobject_cast<QPushButton*>(table_->cellWidget(row, kColSend));
}

void TransmitListWindow::reload() {
  // Only this window edits the table, so rows it shows already stay as they are (their editors
  // and buttons too); only the counts are read again.
  if (static_cast<size_t>(table_->rowCount()) == subsystem_.list().size()) {
    refreshCounts();
    return;
  }
  filling_ = true;
  // setRowCount keeps the first rows and adds or drops rows at the end. Every row is then filled
  // again, with filling_ set so the writes raise no edits.
  table_->setRowCount(static_cast<int>(subsystem_.list().size()));
  for (int row = 0; row < table_->rowCount(); ++row) fillRow(row);
  filling_ = false;
  refreshCounts();
}

// filling_ is saved and restored rather than cleared, because reload and addRow call this with it
// already set.
void TransmitListWindow::fillRow(int row) {
  const bool wasFilling = filling_;
  filling_ = true;
  const TransmitEntry& e = subsystem_.list().entry(static_cast<size_t>(row));
  auto* periodic = TextItem(QString(), false);
  periodic->setFlags(periodic->flags() | Qt::ItemIsUserCheckable);
  periodic->setCheckState(subsystem_.list().periodic(static_cast<size_t>(row)) ? Qt::Checked : Qt::Unchecked);
  table_->setItem(row, kColPeriodic, periodic);
  table_->setItem(row, kColName, TextItem(CoreTextToQt(e.name)));
  // The identifier is shown as uppercase hex without a prefix; takeRow parses it back with
  // ParseIdentifier.
  table_->setItem(row, kColId, TextItem(QString::number(e.identifier, 16).toUpper()));
  table_->setItem(row, kColData,
                  TextItem(e.kind == TransmitKind::kRemote ? QString::number(e.remoteLength)
                                                           : QString::fromStdString(DataBytesText(e.data))));
  table_->setItem(row, kColPeriod, TextItem(QString::number(e.periodMs)));
  // Starts at "0"; refreshCounts writes the real count afterwards.
  table_->setItem(row, kColSent, TextItem(QStringLiteral("0"), false));

  auto* bus = new QComboBox;
  bus->addItems({QStringLiteral("CAN1"), QStringLiteral("CAN2")});
  // The bus index is the combo index: 0 is CAN1, 1 is CAN2.
  bus->setCurrentIndex(e.bus);
  table_->setCellWidget(row, kColBus, bus);
  auto* type = new QComboBox;
  for (const char* text : kTypeTexts) type->addItem(captions_.text(text));
  type->setCurrentIndex(TypeIndex(e));
  table_->setCellWidget(row, kColType, type);
  auto* send = captions_.text(new QPushButton, "Send");
  captions_.tip(send, "Sends this frame once now");
  // The name carries the row number at the time of filling; later removals do not rename it.
  send->setObjectName(QStringLiteral("Btn_Send%1").arg(row));
  table_->setCellWidget(row, kColSend, send);
  // The row is found when the signal comes, since rows move up when one above is removed.
  const auto rowOf = [this](QWidget* w) {
    for (int r = 0; r < table_->rowCount(); ++r)
      for (int c : {kColBus, kColType, kColSend})
        if (table_->cellWidget(r, c) == w) return r;
    return -1;
  };
  // The combos already hold their values before these connections, so filling them raises no
  // signal here.
  connect(bus, &QComboBox::currentIndexChanged, this, [this, bus, rowOf] {
    if (const int r = rowOf(bus); r >= 0 && !filling_) takeRow(r);
  });
  connect(type, &QComboBox::currentIndexChanged, this, [this, type, rowOf] {
    if (const int r = rowOf(type); r >= 0 && !filling_) takeRow(r);
  });
  connect(send, &QPushButton::clicked, this, [this, send, rowOf] {
    if (const int r = rowOf(send); r >= 0) sendRow(r);
  });
  filling_ = wasFilling;
}

bool TransmitListWindow::takeRow(int row) {
  if (row < 0 || static_cast<size_t>(row) >= subsystem_.list().size()) return false;
  TransmitEntry e = subsystem_.list().entry(static_cast<size_t>(row));
  // Missing items read as empty text; cells are trimmed before parsing.
  const auto text = [this, row](int column) {
    const QTableWidgetItem* item = table_->item(row, column);
    return item ? item->text().trimmed() : QString();
  };
  // Tints the offending cell, writes a 1-based "Row n: " message and returns false. For example, a
  // bad period in the third row shows "Row 3: the period is a number of milliseconds".
  const auto fail = [this, row](int column, const QString& why) {
    if (QTableWidgetItem* item = table_->item(row, column)) item->setBackground(QColor(255, 200, 200));
    status_->setText(captions_.text("Row %1: ").arg(row + 1) + why);
    return false;
  };
  // e is a local copy, so fields set here before a failing check never reach the list.
  e.name = text(kColName).toStdString();
  if (auto* bus = qobject_cast<QComboBox*>(table_->cellWidget(row, kColBus))) e.bus = bus->currentIndex();
  if (auto* type = qobject_cast<QComboBox*>(table_->cellWidget(row, kColType))) {
    // For example, index 3 gives extended and kind value 1.
    e.extended = type->currentIndex() % 2 == 1;
    e.kind = static_cast<TransmitKind>(type->currentIndex() / 2);
  }
  uint32_t id = 0;
  if (!ParseIdentifier(text(kColId).toStdString(), id))
    return fail(kColId, captions_.text("the identifier is a hexadecimal number of at most 29 bits"));
  e.identifier = id;
  if (e.kind == TransmitKind::kRemote) {
    bool ok = false;
    // An empty cell means length 0; any other text must be an integer.
    const int length = text(kColData).isEmpty() ? 0 : text(kColData).toInt(&ok);
    if (!text(kColData).isEmpty() && !ok)
      return fail(kColData, captions_.text("a remote frame takes the length it asks for, 0 to 8"));
    e.remoteLength = length;
  } else {
    std::string error;
    if (!ParseDataBytes(text(kColData).toStdString(), e.data, error))
      return fail(kColData, captions_.text(error.c_str()));
  }
  bool ok = false;
  e.periodMs = text(kColPeriod).toInt(&ok);
  if (!ok) return fail(kColPeriod, captions_.text("the period is a number of milliseconds"));
  // The column to mark is chosen by the words in the problem text: "period" marks the Period cell,
  // then "identifier" marks the ID cell, and anything else marks Data.
  const std::string problem = TransmitEntryProblem(e);
  if (!problem.empty()) {
    const int column = problem.find("period") != std::string::npos       ? kColPeriod
                       : problem.find("identifier") != std::string::npos ? kColId
                                                                         : kColData;
    return fail(column, captions_.text(problem.c_str()));
  }
  subsystem_.update(static_cast<size_t>(row), e);
  // Setting a background raises itemChanged; without filling_ that would call takeRow again for
  // each cleared cell.
  filling_ = true;
  for (int c : {kColName, kColId, kColData, kColPeriod})
    if (QTableWidgetItem* item = table_->item(row, c)) item->setBackground(QBrush());
  filling_ = false;
  status_->clear();
  return true;
}

void TransmitListWindow::addRow() {
  TransmitEntry e;
  // A new row starts as a copy of the selected one (the usual way to make a family of frames).
  const int selected = table_->currentRow();
  if (selected >= 0 && static_cast<size_t>(selected) < subsystem_.list().size())
    e = subsystem_.list().entry(static_cast<size_t>(selected));
  // Only a classic frame with no data gets eight zero bytes; FD and remote entries keep what they
  // copied.
  e.data = e.data.empty() && e.kind == TransmitKind::kClassic ? std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0}
                                                              : e.data;
  // The list refuses the entry when full, and the table stays unchanged.
  if (!subsystem_.list().add(e)) {
    status_->setText(captions_.text("The list is full (64 frames)."));
    return;
  }
  const int row = table_->rowCount();
  filling_ = true;
  // The entry is appended to the list, so the table row goes at the end too, keeping indexes
  // aligned.
  table_->insertRow(row);
  fillRow(row);
  filling_ = false;
  refreshCounts();
  table_->setCurrentCell(row, kColName);
}

void TransmitListWindow::removeRows() {
  QList<int> rows;
  // With row selection, selectedRows lists each row whose cells are all selected; the current row
  // is used when none are.
  for (const QModelIndex& index : table_->selectionModel()->selectedRows()) rows.append(index.row());
  if (rows.isEmpty() && table_->currentRow() >= 0) rows.append(table_->currentRow());
  // Removing from the highest index down keeps the indexes still to remove valid. For rows 1 and
  // 3, row 3 goes first, so row 1 is still row 1.
  std::sort(rows.begin(), rows.end(), std::greater<int>());
  for (int row : rows) {
    // List and table lose the same index together, so row i still shows entry i.
    subsystem_.list().remove(static_cast<size_t>(row));
    table_->removeRow(row);
  }
  refreshCounts();
}

void TransmitListWindow::sendRow(int row) {
  // A cell edited but not yet left is taken first, so the frame sent is the one shown.
  if (!takeRow(row)) return;
  // The row has already been taken into the list even when the bus cannot send yet.
  if (!subsystem_.canSend()) {
    status_->setText(captions_.text("The bus is not open yet."));
    return;
  }
  subsystem_.sendOnce(static_cast<size_t>(row));
  refreshCounts();
}

void TransmitListWindow::refreshCounts() {
  const TransmitList& list = subsystem_.list();
  filling_ = true;
  for (int row = 0; row < table_->rowCount() && static_cast<size_t>(row) < list.size(); ++row) {
    const size_t i = static_cast<size_t>(row);
    QString count = QString::number(list.sentCount(i));
    // For example, 5 sent with 2 failed reads "5 (2)".
    if (list.failedCount(i) > 0) count += QStringLiteral(" (%1)").arg(list.failedCount(i));
    // Text is set only when it differs, which avoids an itemChanged on every tick.
    if (QTableWidgetItem* item = table_->item(row, kColSent); item && item->text() != count)
      item->setText(count);
    // The list may have stopped a row (a frame the bus cannot take).
    const Qt::CheckState state = list.periodic(i) ? Qt::Checked : Qt::Unchecked;
    if (QTableWidgetItem* item = table_->item(row, kColPeriodic); item && item->checkState() != state)
      item->setCheckState(state);
  }
  filling_ = false;
}

// Other topics are ignored, and while the window is hidden the counts are caught up by the next
// tick after it is shown.
void TransmitListWindow::refresh(UiTopic topic) {
  if (topic == UiTopic::kTickPhase && isVisible()) refreshCounts();
}

}  // namespace busprobe
