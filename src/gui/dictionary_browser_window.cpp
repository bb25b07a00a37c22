/*
 * Shows a CANopen object dictionary in a table: for the local kind the simulated one the tool's
 * SDO servers serve, for the remote kind another node's, read and written through the SDO client.
 * The local kind builds and owns its own DictionaryBrowser over the local dictionary, while the
 * remote kind borrows the RemoteBrowserSession's browser, and every other step goes through
 * model_. Cell edits go to model_->setCell and are stored by apply(). showTable() and showRow()
 * copy the model back into the table, raising updating_ so the table's change handlers ignore the
 * window's own writes. refresh() is fed UI topics and redraws only changed rows unless the row
 * count differs.
 */
#include "gui/dictionary_browser_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QVBoxLayout>
#include <algorithm>
#include <ctime>
#include <filesystem>

#include "gui/gui_user_interface.h"
#include "app/canopen_session.h"
#include "app/remote_browser_session.h"

namespace busprobe {

namespace {

// The menu starts with an empty title; the caption helper puts the translated one on and sets it
// again at every retranslate().
QMenu* AddMenu(Captions& captions, QMenuBar* bar, const char* caption) {
  QMenu* menu = bar->addMenu(QString());
  captions.property(menu, "title", caption);
  return menu;
}

// The Windows-style filter ("text|pattern|...") as the descriptions a file choice lists; Qt
// takes the patterns from their parentheses.
std::vector<std::string> ChoiceFilters(const std::string& windowsFilter) {
  // Parts alternate between description and patterns. "Dictionaries (*.dic)|*.dic;*.eds|All|*.*"
  // gives "Dictionaries (*.dic *.eds)" and "All(*.*)". Text from a "(" onwards is replaced, and no
  // space is added when there is none. A description with no pattern after it, as with an empty
  // filter or a trailing "|", adds nothing.
  std::vector<std::string> out;
  size_t start = 0;
  bool description = true;
  std::string text;
  // "<=" lets the part after the last bar be read; start then goes past the end and the loop
  // stops.
  while (start <= windowsFilter.size()) {
    size_t bar = windowsFilter.find('|', start);
    if (bar == std::string::npos) bar = windowsFilter.size();
    const std::string part = windowsFilter.substr(start, bar - start);
    if (description) {
      text = part;
    } else {
      std::string patterns = part;
      for (char& c : patterns)
        if (c == ';') c = ' ';
      out.push_back(text.substr(0, text.find('(')) + "(" + patterns + ")");
    }
    description = !description;
    start = bar + 1;
  }
  return out;
}

// Normal rows get an invalid colour, which showRow turns into the default brush.
QColor RowBackground(BrowserRowColour colour) {
  switch (colour) {
    case BrowserRowColour::kError:
      return QColor(0xFF, 0xCF, 0xCF);
    case BrowserRowColour::kMarked:
      return QColor(0xCF, 0xCF, 0xFF);
    case BrowserRowColour::kNormal:
      break;
  }
  return QColor();
}

}  // namespace

DictionaryBrowserWindow::DictionaryBrowserWindow(Application& app, Kind kind, Captions& captions,
                                                 WindowPlace& place, QWidget* parent)
    : QWidget(parent, Qt::Window), app_(app), kind_(kind), captions_(captions), place_(place) {
  const bool remote = kind == Kind::kRemote;
  CanopenSession& co = app.subsystem<CanopenSession>();
  // Only the local kind uses dict, to build its own model; the remote kind's browser already
  // belongs to the session.
  LoadedDictionary& dict = remote ? co.remote() : co.local();
  if (remote) {
    model_ = &app.subsystem<RemoteBrowserSession>().browser();
  } else {
    localModel_ = std::make_unique<DictionaryBrowser>(dict.entries, dict.fileInfo, dict.deviceInfo,
                                                      app.settings().sdo, nullptr);
    localModel_->setTranslator(app.messages().translator());
    model_ = localModel_.get();
  }
  // The remote "skip objects larger than 1 kByte" action, built in buildMenus(), starts from this
  // value.
  model_->limitLargeUploads = app.browserSettings().dontReadLargeObjects != 0;
  setObjectName(remote ? QStringLiteral("RemoteDictViewWindow") : QStringLiteral("DictViewWindow"));
  captions_.title(this, remote ? kRemoteTitle : kLocalTitle);

  auto* bar = new QMenuBar(this);
  auto* top = new QHBoxLayout;
  if (remote) {
    read_ = captions_.text(new QPushButton(this), "Read !");
    read_->setObjectName(QStringLiteral("Btn_ReadObj"));
    send_ = captions_.text(new QPushButton(this), "Send !");
    send_->setObjectName(QStringLiteral("Btn_SendObj"));
    markedOnly_ = captions_.text(new QCheckBox(this), "marked only");
    markedOnly_->setObjectName(QStringLiteral("Chk_MarkedOnly"));
    periodic_ = captions_.text(new QCheckBox(this), "periodically update (READ ALL OBJECTS)");
    periodic_->setObjectName(QStringLiteral("Chk_PeriodicRefresh"));
    nodeId_ = new QSpinBox(this);
    nodeId_->setObjectName(QStringLiteral("Ed_NodeID"));
    // CANopen node IDs run from 1 to 127.
    nodeId_->setRange(1, 127);
    active_ = captions_.text(new QCheckBox(this), "SDO Client active,");
    active_->setObjectName(QStringLiteral("Chk_SdoClientActive"));
    top->addWidget(read_);
    top->addWidget(send_);
    top->addWidget(markedOnly_);
    top->addWidget(periodic_);
    top->addWidget(captions_.text(new QLabel(this), "Node-ID :"));
    top->addWidget(nodeId_);
    // The table is redrawn at once from what the model holds when the read starts.
    connect(read_, &QPushButton::clicked, this, [this] {
      app_.subsystem<RemoteBrowserSession>().startRead(markedOnly_->isChecked());
      showTable();
    });
    connect(send_, &QPushButton::clicked, this, [this] {
      app_.subsystem<RemoteBrowserSession>().startWrite();
      refreshLabels();
    });
    connect(periodic_, &QCheckBox::toggled, this, [this](bool on) {
      // The model's markedOnly is copied from the check box only here; "Read !" passes the box's
      // state to startRead itself.
      model_->markedOnly = markedOnly_->isChecked();
      app_.subsystem<RemoteBrowserSession>().setPeriodic(on);
    });
    // refreshLabels() sets this box from the model too, which only hands the same node back to
    // setNodeId.
    connect(nodeId_, &QSpinBox::valueChanged, this, [this](int node) { model_->setNodeId(node); });
    // clicked is used rather than toggled because refreshLabels() calls setChecked, which emits no
    // clicked. This keeps its redraws from writing the channel and the settings.
    connect(active_, &QCheckBox::clicked, this, [this](bool on) {
      app_.subsystem<CanopenSession>().sdo().client().enabled = on ? 1 : 0;
      app_.settings().sdo.clientEnable = on ? 1 : 0;
    });
  } else {
    auto* apply = captions_.text(new QPushButton(this), "Apply !");
    apply->setObjectName(QStringLiteral("Btn_Apply"));
    connect(apply, &QPushButton::clicked, this, [this] {
      model_->apply();
      showTable();
    });
    active_ = captions_.text(new QCheckBox(this), "SDO Server active,");
    active_->setObjectName(QStringLiteral("Chk_SdoServerActive"));
    top->addWidget(apply);
    connect(active_, &QCheckBox::clicked, this, [this](bool on) {
      app_.subsystem<CanopenSession>().sdo().server(0).enabled = on ? 1 : 0;
      app_.settings().sdo.serverEnable = on ? 1 : 0;
    });
  }
  // Both branches have set active_ by now, so it can be added here for either kind.
  accessCount_ = new QLabel(this);
  accessCount_->setObjectName(QStringLiteral("Lab_CountSdoAccesses"));
  top->addWidget(active_);
  top->addWidget(accessCount_);
  top->addStretch(1);

  table_ = new QTableWidget(0, kBrowserColumns, this);
  table_->setObjectName(remote ? QStringLiteral("Sg_HisDictionary") : QStringLiteral("Sg_MyDictionary"));
  table_->verticalHeader()->setVisible(false);
  QHeaderView* header = table_->horizontalHeader();
  header->setStretchLastSection(false);
  // The short columns are as wide as their longest usual text, so name and value, which share
  // what is left, stay readable in a window of ordinary size.
  const QFontMetrics metrics(table_->font());
  // Three spaces of padding per narrow column.
  const int pad = 3 * metrics.horizontalAdvance(QLatin1Char(' '));
  const struct {
    int column;
    const char* widest;
  } narrow[] = {{kColObject, "0000.00 "},   {kColMark, "Mark"},       {kColType, "UNSIGNED32"},
                {kColAccess, "RONLY,PDO"},  {kColDisplay, "Display"}, {kColSize, "Size"},
                {kColCounters, "0000 0000"}};
  // Each narrow column is as wide as the wider of its sample text and its current header text from
  // the model.
  for (const auto& n : narrow) {
    const int width =
        std::max(metrics.horizontalAdvance(QString::fromLatin1(n.widest)),
                 metrics.horizontalAdvance(QString::fromStdString(model_->headerText(n.column))));
    header->resizeSection(n.column, width + pad);
  }
  // No column can be dragged narrower than "Mark" plus the padding.
  header->setMinimumSectionSize(metrics.horizontalAdvance(QStringLiteral("Mark")) + pad);
  header->setSectionResizeMode(kColName, QHeaderView::Stretch);
  header->setSectionResizeMode(kColValue, QHeaderView::Stretch);
  // Catches Enter in the value column; see eventFilter().
  table_->installEventFilter(this);
  connect(table_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    // updating_ is above zero while showRow() or showTable() fill items, so their writes are not
    // sent back to the model as edits.
    if (updating_ > 0) return;
    model_->setCell(item->row(), item->column(), item->text().toStdString());
  });
  connect(table_, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
    if (updating_ > 0) return;
    model_->select(row);
    refreshLabels();
  });
  // Marking by double-click works only in the remote window and only in the Mark column; just that
  // row is redrawn.
  connect(table_, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
    if (kind_ != Kind::kRemote || column != kColMark) return;
    model_->toggleMark(row);
    showRow(row);
  });

  gridPos_ = new QLabel(this);
  gridPos_->setObjectName(QStringLiteral("Lab_GridPos"));
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("Lab_Status"));
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(gridPos_);
  bottom->addWidget(status_, 1);

  // Menus are built before the layout takes the bar, and captions are bound as each action is
  // made.
  buildMenus(bar);
  auto* layout = new QVBoxLayout(this);
  layout->setMenuBar(bar);
  layout->addLayout(top);
  layout->addWidget(table_, 1);
  layout->addLayout(bottom);
  resize(760, 480);

  // These labels show model texts and counts, so the caption check leaves them alone.
  Captions::markData(accessCount_);
  Captions::markData(gridPos_);
  Captions::markData(status_);
  showTable();
}

DictionaryBrowserWindow::~DictionaryBrowserWindow() = default;

void DictionaryBrowserWindow::buildMenus(QMenuBar* bar) {
  const bool remote = kind_ == Kind::kRemote;
  QMenu* file = AddMenu(captions_, bar, "&File");
  connect(captions_.text(file->addAction(QString()), "&Load"), &QAction::triggered, this,
          &DictionaryBrowserWindow::loadFile);
  connect(captions_.text(file->addAction(QString()), "&Save"), &QAction::triggered, this,
          &DictionaryBrowserWindow::saveFile);
  QMenu* edit = AddMenu(captions_, bar, "&Edit");
  connect(captions_.text(edit->addAction(QString()), "Apply edits and sort table"), &QAction::triggered, this, [this] {
    model_->apply();
    showTable();
  });
  connect(captions_.text(edit->addAction(QString()), "Delete"), &QAction::triggered, this,
          &DictionaryBrowserWindow::deleteSelected);
  if (remote) {
    connect(captions_.text(edit->addAction(QString()), "Delete all (entire table)"), &QAction::triggered, this, [this] {
      model_->deleteAll();
      showTable();
    });
  }
  connect(captions_.text(edit->addAction(QString()), "&Reset counters"), &QAction::triggered, this, [this] {
    model_->resetCounters();
    showTable();
  });
  QMenu* view = AddMenu(captions_, bar, "&View");
  // Each toggle binds the other text to the same action and slot, replacing the earlier binding,
  // so retranslate() keeps the text that matches the current mode.
  showDefault_ = captions_.text(view->addAction(QString()), "Show &DEFAULT value only");
  connect(showDefault_, &QAction::triggered, this, [this] {
    model_->setShowDefault(!model_->showDefault());
    captions_.text(showDefault_, model_->showDefault() ? "Show &CURRENT value (if valid)" : "Show &DEFAULT value only");
    showTable();
  });
  if (remote) {
    QMenu* scan = AddMenu(captions_, bar, "S&can");
    QAction* nodes = captions_.text(scan->addAction(QString()), "Scan network for CANopen nodes");
    nodes->setObjectName(QStringLiteral("MI_ScanNodes"));
    connect(nodes, &QAction::triggered, this, &DictionaryBrowserWindow::nodeScanRequested);
    QAction* entries = captions_.text(scan->addAction(QString()), "Scan remote node for OD Entries");
    entries->setObjectName(QStringLiteral("MI_ScanOdEntries"));
    connect(entries, &QAction::triggered, this, [this] {
      // The scan reads the node this browser shows.
      app_.settings().sdo.clientNodeId = model_->nodeId();
      emit dictionaryScanRequested();
    });
    // The node scan entry is shown only while something is connected to nodeScanRequested, checked
    // each time the menu opens.
    connect(scan, &QMenu::aboutToShow, this, [this, nodes] {
      nodes->setVisible(
          isSignalConnected(QMetaMethod::fromSignal(&DictionaryBrowserWindow::nodeScanRequested)));
    });
  }
  QMenu* options = AddMenu(captions_, bar, "&Options");
  QAction* configure =
      captions_.text(options->addAction(QString()), remote ? "Configure &SDO Client ..." : "Configure &SDO Server ...");
  connect(configure, &QAction::triggered, this, &DictionaryBrowserWindow::configureSdoRequested);
  if (remote) {
    skipLarge_ = captions_.text(options->addAction(QString()), "When reading, skip objects larger than 1 kByte");
    skipLarge_->setCheckable(true);
    skipLarge_->setChecked(model_->limitLargeUploads);
    connect(skipLarge_, &QAction::toggled, this, [this](bool on) {
      model_->limitLargeUploads = on;
      app_.browserSettings().dontReadLargeObjects = on ? 1 : 0;
    });
  }
  // Help is an action on the bar itself, with no menu under it.
  connect(captions_.text(bar->addAction(QString()), "&Help"), &QAction::triggered, this,
          &DictionaryBrowserWindow::showHelp);
}

void DictionaryBrowserWindow::showHelp() {
  if (kind_ == Kind::kLocal) {
    app_.ui().showMessageBox(
        "Simulated Local CANopen Object Dictionary",
        "The dictionary the tool's SDO servers serve to the bus.\n\n"
        "Edit a cell and press \"Apply !\" (or Enter) to store it; type an object in the empty last row "
        "to add one. Click the Mark column to mark a row (shown in blue); the Counters column counts the "
        "SDO reads and writes of clients.\n"
        "File: load or save a dictionary (*.dic, *.eds, *.dcf). Edit: delete a row, reset the counters. "
        "View: the default or the current value.");
    return;
  }
  app_.ui().showMessageBox(
      "Remote CANopen Object Dictionary",
      "The objects of another node, read and written with the tool's SDO client.\n\n"
      "\"Read !\" reads every object (or, with \"marked only\", the marked rows) from the node given "
      "as Node-ID; \"Send !\" writes them. Click the Mark column to mark a row (shown in blue). "
      "\"periodically update\" "
      "repeats the read. Entering a new value asks whether to write it to the node at once.\n"
      "Rows shown in red failed their last access; the Counters column counts reads and writes.\n"
      "File: load a dictionary file to know what to read, save what was read as *.dic, *.eds or *.dcf.");
}

// Rows outside the model are ignored. updating_ is a counter, not a flag, because showTable()
// holds it raised while calling this.
void DictionaryBrowserWindow::showRow(int row) {
  if (row < 0 || row >= model_->rowCount()) return;
  ++updating_;
  const BrowserRow& cells = model_->row(row);
  const QColor background = RowBackground(model_->rowColour(row));
  for (int c = 0; c < kBrowserColumns; ++c) {
    QTableWidgetItem* item = table_->item(row, c);
    // Items are created on first use, such as after setRowCount grew the table.
    if (!item) {
      item = new QTableWidgetItem;
      table_->setItem(row, c, item);
    }
    item->setText(CoreTextToQt(cells[static_cast<size_t>(c)]));
    item->setBackground(background.isValid() ? QBrush(background) : QBrush());
    // Counters, size and mark are the window's own; the rest is edited and applied.
    const bool editable = c != kColSize && c != kColCounters && c != kColMark;
    item->setFlags(editable ? item->flags() | Qt::ItemIsEditable : item->flags() & ~Qt::ItemIsEditable);
  }
  --updating_;
}

// Headers go through the caption helper on every redraw, so their "header<i>" bindings follow the
// model's current header texts.
void DictionaryBrowserWindow::showTable() {
  ++updating_;
  std::vector<std::string> headers;
  for (int c = 0; c < kBrowserColumns; ++c) headers.push_back(model_->headerText(c));
  captions_.headers(table_, headers);
  // The row count is set before filling, so showRow() finds every row in range.
  table_->setRowCount(model_->rowCount());
  for (int r = 0; r < model_->rowCount(); ++r) showRow(r);
  --updating_;
  // Labels are refreshed after updating_ drops, from the model's state after the redraw.
  refreshLabels();
}

void DictionaryBrowserWindow::refreshLabels() {
  gridPos_->setText(CoreTextToQt(model_->gridPosText()));
  status_->setText(CoreTextToQt(model_->statusText()));
  const SdoEngine& sdo = app_.subsystem<CanopenSession>().sdo();
  const bool remote = kind_ == Kind::kRemote;
  // The remote window reports the SDO client and the local one the first SDO server; read and send
  // are enabled only while the client is.
  const SdoChannel& ch = remote ? sdo.client() : sdo.server(0);
  accessCount_->setText(CoreTextToQt(model_->accessCountText(ch.rxCount)));
  active_->setChecked(ch.enabled != 0);
  if (remote) {
    read_->setEnabled(ch.enabled != 0);
    send_->setEnabled(ch.enabled != 0);
    // A scan's "Start" may have picked another node.
    if (nodeId_->value() != model_->nodeId()) nodeId_->setValue(model_->nodeId());
  }
}

void DictionaryBrowserWindow::refresh(UiTopic topic) {
  if (topic == UiTopic::kRemoteBrowser) {
    showChanges(app_.subsystem<RemoteBrowserSession>().takeChangedRows());
  } else if (topic == UiTopic::kTickPhase && app_.tickPhase() == kRefreshPhase && isVisible()) {
    showChanges({});
  }
}

// passRows are rows the remote session reports changed; the model's own changed rows are redrawn
// as well. When the row count no longer matches, the whole table is redrawn instead.
void DictionaryBrowserWindow::showChanges(const std::vector<int>& passRows) {
  // A blocking transfer lets events through while it waits; the window must not start another.
  if (inRefresh_) return;
  // inRefresh_ is cleared only at the end, so a nested call during the blocking wait returns at
  // once.
  inRefresh_ = true;
  const std::vector<int> changed = model_->refreshChangedRows();
  if (table_->rowCount() != model_->rowCount()) {
    showTable();
  } else {
    for (int r : passRows) showRow(r);
    for (int r : changed) showRow(r);
  }
  refreshLabels();
  inRefresh_ = false;
}

void DictionaryBrowserWindow::loadFile() {
  FileChoice choice;
  choice.title = kBrowserLoadTitle;
  choice.filters = ChoiceFilters(kBrowserLoadFilter);
  choice.directory = app_.subsystem<CanopenSession>().dictionaryPath(".");
  const std::string path = app_.ui().chooseFile(choice);
  if (path.empty()) return;
  // A remote load is for the node the browser shows; a local load is for the tool's own SDO server
  // node.
  const uint8_t node =
      static_cast<uint8_t>(kind_ == Kind::kRemote ? model_->nodeId() : app_.settings().sdo.serverNodeId);
  LoadedDictionary& dict = kind_ == Kind::kRemote ? app_.subsystem<CanopenSession>().remote() : app_.subsystem<CanopenSession>().local();
  model_->load(path, node);
  // The dictionary's path is recorded whatever load() returns.
  dict.path = path;
  showTable();
}

void DictionaryBrowserWindow::saveFile() {
  FileChoice choice;
  choice.title = kBrowserSaveTitle;
  choice.filters = ChoiceFilters(kBrowserSaveFilter);
  choice.directory = app_.subsystem<CanopenSession>().dictionaryPath(".");
  choice.defaultSuffix = "dic";
  choice.save = true;
  const std::string path = app_.ui().chooseFile(choice);
  if (path.empty()) return;
  std::string error;
  // The file is stamped with the current time in seconds; a failure shows the model's error text.
  if (!model_->save(path, static_cast<int64_t>(std::time(nullptr)), error))
    app_.ui().showMessageBox("Busprobe", WordedText{error});
}

void DictionaryBrowserWindow::deleteSelected() {
  // currentRow() is -1 with no selection; an empty question from the model means there is nothing
  // to delete, and no dialog is shown.
  const int row = table_->currentRow();
  const std::string question = model_->deleteQuestion(row);
  if (question.empty()) return;
  if (!app_.ui().askYesNo("Busprobe", WordedText{question}, false)) return;
  model_->deleteRow(row);
  showTable();
}

void DictionaryBrowserWindow::valueEntered(int row) {
  // Only an edit the model has not applied yet prompts the write-back question.
  if (!model_->edited()) return;
  if (!app_.ui().askYesNo(kBrowserWriteBackTitle, kBrowserWriteBackQuestion, true)) return;
  const int now = model_->writeBackRow(row);
  // A negative result from writeBackRow leads to the edit being applied to the table with apply()
  // instead.
  if (now < 0) {
    model_->apply();
  }
  showTable();
}

bool DictionaryBrowserWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == table_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Enter in the value column is consumed here and does not reach the table.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        table_->currentColumn() == kColValue) {
      // While a cell is being edited its editor takes the key; this is Enter after the edit.
      valueEntered(table_->currentRow());
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void DictionaryBrowserWindow::storePosition() {
  // Saves this window's size and position into place_.
  KeepWindowPlace(*this, place_, true);
}

void DictionaryBrowserWindow::loadConfiguredRemoteDictionary() {
  const std::string& name = app_.settings().dirs.hisObjectDictionary;
  // No configured name, or no file at the resolved path, loads nothing. The error_code overload of
  // exists() reports failure there rather than throwing.
  if (name.empty()) return;
  const std::string path = app_.subsystem<CanopenSession>().dictionaryPath(name);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return;
  const bool ok = model_->load(path, static_cast<uint8_t>(model_->nodeId()));
  // The path is recorded and a message printed whether or not the load succeeded.
  app_.subsystem<CanopenSession>().remote().path = path;
  app_.messages().PrintMessage(ok ? "Loaded CANopen OD for SDO client from \"%s\" ."
                                  : "FAILED TO LOAD CANopen OD for SDO client from \"%s\" .",
                               path.c_str());
}

void DictionaryBrowserWindow::showEvent(QShowEvent* event) {
  const WindowPlace& s = place_;
  // The stored place is applied on the first show only: the size when both sides are positive, the
  // position when neither coordinate is negative.
  if (!placed_) {
    placed_ = true;
    if (s.width > 0 && s.height > 0) resize(s.width, s.height);
    if (s.left >= 0 && s.top >= 0) move(s.left, s.top);
    if (kind_ == Kind::kRemote) {
      model_->setNodeId(app_.settings().sdo.clientNodeId);
      nodeId_->setValue(model_->nodeId());
      // The configured dictionary is loaded on the first show only when the remote dictionary has
      // no entries yet, so one already loaded is kept.
      if (app_.subsystem<CanopenSession>().remote().entries.count() == 0) loadConfiguredRemoteDictionary();
    }
  }
  if (kind_ == Kind::kRemote) {
    // Reads and writes go to the node the browser shows.
    app_.settings().sdo.clientNodeId = model_->nodeId();
    // Only a scan finished while the browser is shown makes read-only refusals stick.
    if (!event->spontaneous()) model_->browserShown();
  }
  // Every show rebuilds the model and redraws the whole table.
  model_->rebuild();
  showTable();
  QWidget::showEvent(event);
}

void DictionaryBrowserWindow::closeEvent(QCloseEvent* event) {
  storePosition();
  event->accept();
}

}  // namespace busprobe
