/*
 * Shows the watch list as an editable table, the scrolling plot, a spectrum analyser and an
 * options page, all reading the sampler's settings. Table edits stay only on screen until apply
 * hands their text to ApplyWatchTable and tells the watch subsystem. refresh, called for
 * UiTopic::kWatches, first takes the core's page and full-refresh requests, then draws new plot
 * samples, and updates table values and the spectrum at most every kRefreshPeriodSec. filling_
 * marks table writes made by the program, so only the user's edits enable Apply. The spectrum
 * fields are checked and stored one at a time as the user finishes each.
 */
#include "gui/watch_plot_window.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "gui/gui_user_interface.h"

namespace busprobe {

namespace {

enum Column { kColNr, kColName, kColColour, kColExpression, kColMin, kColMax, kColValue, kColumns };

// The table refreshes its values and the spectrum its curve at most five times a second.
constexpr double kRefreshPeriodSec = 0.2;

// The low byte of the table entry is red, the next byte green and the third byte blue.
QColor WatchColour(int watch) {
  const uint32_t bgr = kWatchColours[static_cast<size_t>(watch)];
  return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// %lg keeps six significant digits and switches to exponent form for large or small values. For
// example, 0.5 gives "0.5" and 1000000 gives "1e+06".
QString FormatField(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%lg", v);
  return QString::fromLatin1(text);
}

}  // namespace

WatchPlotWindow::WatchPlotWindow(Application& app, Captions& captions, WindowPlace& place, QWidget* parent)
    : QWidget(parent, Qt::Window), app_(app), captions_(captions), place_(place) {
  captions_.title(this, "Busprobe : Watch List / Plot Window");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  buildMenu(layout);

  pages_ = new QTabWidget(this);
  pages_->setObjectName(QStringLiteral("PageControl"));
  pages_->addTab(buildTablePage(), QString());
  plotScroll_ = new QScrollArea(pages_);
  plotScroll_->setObjectName(QStringLiteral("Scb_Plot"));
  // The scroll area resizes the plot with its viewport; because the plot's minimum width only
  // grows, the scroll area scrolls once the window is made narrower.
  plot_ = new WatchPlotView(sampler(), plotScroll_);
  plot_->setObjectName(QStringLiteral("Img_Plot"));
  plotScroll_->setWidget(plot_);
  plotScroll_->setWidgetResizable(true);
  // After a resize the newest samples, at the right edge, are in view.
  connect(plot_, &WatchPlotView::resized, this, [this] {
    QScrollBar* bar = plotScroll_->horizontalScrollBar();
    bar->setValue(bar->maximum());
  });
  pages_->addTab(plotScroll_, QString());
  pages_->addTab(buildSpectrumPage(), QString());
  auto* special = new QWidget(pages_);
  auto* specialLayout = new QVBoxLayout(special);
  specialLayout->addWidget(captions_.text(new QLabel(special), "No special options in this version."));
  specialLayout->addStretch();
  pages_->addTab(special, QString());
  captions_.tab(pages_, 0, "Watch Expressions && Settings");
  captions_.tab(pages_, 1, "Plot Window");
  captions_.tab(pages_, 2, "Spectrum Analyser");
  captions_.tab(pages_, 3, "Special options");
  layout->addWidget(pages_);
  connect(pages_, &QTabWidget::currentChanged, this, [this](int page) {
    watches().setActivePage(page);
    // A page coming into view shows what happened while it was hidden.
    lastTableRefreshSec_ = lastSpectrumSec_ = -1e9;
    refresh(UiTopic::kWatches);
  });

  resize(760, 460);
  // The table must be filled before takeNewSamples and updateStatus; the window's saved size and
  // place are applied only on the first show.
  showTable(true);
  showSpectrumFields();
  plot_->takeNewSamples();
  updateStatus();
}

void WatchPlotWindow::buildMenu(QVBoxLayout* layout) {
  auto* bar = new QMenuBar(this);
  QMenu* file = bar->addMenu(QString());
  captions_.property(file, "title", "&File");
  QAction* load = captions_.text(file->addAction(QString()), "&Load settings");
  load->setObjectName(QStringLiteral("MI_LoadSettings"));
  QAction* save = captions_.text(file->addAction(QString()), "&Save settings");
  save->setObjectName(QStringLiteral("MI_SaveSettings"));
  file->addSeparator();
  QAction* close = captions_.text(file->addAction(QString()), "&Close window");
  close->setObjectName(QStringLiteral("MI_CloseWindow"));
  QAction* run = captions_.text(bar->addAction(QString()), "&Run");
  run->setObjectName(QStringLiteral("MI_Run"));
  QAction* stop = captions_.text(bar->addAction(QString()), "&Stop");
  stop->setObjectName(QStringLiteral("MI_Stop"));
  QAction* help = captions_.text(bar->addAction(QString()), "&Help");
  help->setObjectName(QStringLiteral("MI_Help"));
  // A disabled menu-bar action serves as a status text; updateStatus sets it to running or
  // stopped.
  status_ = bar->addAction(QString());
  status_->setObjectName(QStringLiteral("MI_Status"));
  status_->setEnabled(false);
  Captions::markData(status_);
  layout->setMenuBar(bar);

  // The dialog opens in the watches folder and proposes the last settings file; the filter accepts
  // .INI files.
  const auto request = [this](bool saving) {
    FileDialogRequest r;
    r.title = captions_.text(saving ? "Save WATCH SETTINGS in file" : "Load WATCH SETTINGS from file");
    r.filters = QtNameFilters("INI files (*.ini)|*.INI");
    r.defaultSuffix = QStringLiteral("INI");
    r.directory = Q(watches().watchesFolder());
    r.proposedName = Q(watches().lastSettingsFile());
    r.save = saving;
    return r;
  };
  connect(load, &QAction::triggered, this, [this, request] {
    // With no chooser set, or when the dialog returns no path, nothing is loaded or saved.
    const QString path = chooseFile_ ? chooseFile_(request(false)) : QString();
    if (!path.isEmpty()) loadSettings(path);
  });
  connect(save, &QAction::triggered, this, [this, request] {
    const QString path = chooseFile_ ? chooseFile_(request(true)) : QString();
    if (!path.isEmpty()) saveSettings(path);
  });
  connect(close, &QAction::triggered, this, &QWidget::close);
  connect(run, &QAction::triggered, this, [this] {
    watches().runPlotter();
    updateStatus();
  });
  connect(stop, &QAction::triggered, this, [this] {
    watches().stopPlotter();
    updateStatus();
  });
  connect(help, &QAction::triggered, this, [this] {
    app_.ui().showMessageBox(
        "Watch List / Plot Window",
        "Each row of the table watches one expression of the script language. A row with a name and an "
        "expression is sampled at the update interval while the plotter runs (Run / Stop); it is drawn in "
        "its colour when 'Scale max' is above 'Scale min'. Edit the table, then press Apply.\n\n"
        "A failing expression keeps its last value and shows 'Error !'.\n"
        "The spectrum analyser shows the newest samples of one channel; 0 dB is a sine whose amplitude "
        "equals the larger end of the channel's scale.");
  });
}

QWidget* WatchPlotWindow::buildTablePage() {
  auto* page = new QWidget(pages_);
  auto* layout = new QVBoxLayout(page);
  // One row per watch. The number, colour and value cells are read-only; the colour cell shows the
  // watch's colour as its background.
  table_ = new QTableWidget(kWatchCount, kColumns, page);
  table_->setObjectName(QStringLiteral("SG_WatchTable"));
  captions_.headers(table_, {"Nr", "Name", "Color", "Expression", "Scale min", "Scale max", "Curr. value"});
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setSectionResizeMode(kColExpression, QHeaderView::Stretch);
  table_->setColumnWidth(kColNr, 32);
  table_->setColumnWidth(kColColour, 44);
  for (int r = 0; r < kWatchCount; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      auto* item = new QTableWidgetItem();
      if (c == kColNr || c == kColColour || c == kColValue)
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
      table_->setItem(r, c, item);
    }
    table_->item(r, kColNr)->setText(QString::number(r));
    table_->item(r, kColColour)->setBackground(WatchColour(r));
  }
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  // Right-clicking the table shows its own actions. The widget-with-children context limits
  // Ctrl+Up and Ctrl+Down to when the table has focus.
  table_->setContextMenuPolicy(Qt::ActionsContextMenu);
  moveUp_ = captions_.text(new QAction(table_), "Move &up");
  moveUp_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Up));
  moveDown_ = captions_.text(new QAction(table_), "Move &down");
  moveDown_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Down));
  for (QAction* a : {moveUp_, moveDown_}) {
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    table_->addAction(a);
  }
  connect(moveUp_, &QAction::triggered, this, [this] { moveSelectedRow(-1); });
  connect(moveDown_, &QAction::triggered, this, [this] { moveSelectedRow(+1); });
  layout->addWidget(table_);
  auto* row = new QHBoxLayout();
  apply_ = captions_.text(new QPushButton(page), "Apply");
  apply_->setObjectName(QStringLiteral("Btn_ApplyWatches"));
  apply_->setEnabled(false);
  row->addWidget(apply_);
  row->addStretch();
  row->addWidget(captions_.text(new QLabel(page), "Update interval (sec) :"));
  interval_ = new QLineEdit(page);
  interval_->setObjectName(QStringLiteral("Ed_UpdateInterval"));
  interval_->setMaximumWidth(90);
  row->addWidget(interval_);
  layout->addLayout(row);

  connect(apply_, &QPushButton::clicked, this, &WatchPlotWindow::apply);
  connect(table_, &QTableWidget::itemChanged, this, [this] {
    // itemChanged also fires for the program's setText calls; filling_ keeps those from enabling
    // Apply.
    if (!filling_) apply_->setEnabled(true);
  });
  // textEdited fires only for typing, so interval_->setText in showTable does not enable Apply.
  connect(interval_, &QLineEdit::textEdited, this, [this] { apply_->setEnabled(true); });
  return page;
}

QWidget* WatchPlotWindow::buildSpectrumPage() {
  auto* page = new QWidget(pages_);
  auto* layout = new QVBoxLayout(page);
  auto* row = new QHBoxLayout();
  row->addWidget(captions_.text(new QLabel(page), "Source :"));
  source_ = new QComboBox(page);
  source_->setObjectName(QStringLiteral("Cb_SpecSrcChannel"));
  row->addWidget(source_);
  row->addWidget(captions_.text(new QLabel(page), "FFT size :"));
  fftSize_ = new QComboBox(page);
  fftSize_->setObjectName(QStringLiteral("CB_FftSize"));
  // Each entry carries its size as data; showSpectrumFields finds the current size with findData.
  for (int n : kFftSizes) fftSize_->addItem(QString::number(n), n);
  row->addWidget(fftSize_);
  const auto edit = [&](const char* label, const char* name) {
    row->addWidget(captions_.text(new QLabel(page), label));
    auto* e = new QLineEdit(page);
    e->setObjectName(QString::fromLatin1(name));
    e->setMaximumWidth(70);
    row->addWidget(e);
    // Each field is stored when the user leaves it or presses Enter.
    connect(e, &QLineEdit::editingFinished, this, &WatchPlotWindow::takeSpectrumFields);
    return e;
  };
  fmin_ = edit("f min (Hz) :", "Ed_SpecFmin");
  fmax_ = edit("f max (Hz) :", "Ed_SpecFmax");
  amin_ = edit("A min (dB) :", "Ed_SpecAmin");
  amax_ = edit("A max (dB) :", "Ed_SpecAmax");
  captions_.tip(amin_, "0 dB = maximum in watch-table");
  captions_.tip(amax_, "0 dB = maximum in watch-table");
  row->addStretch();
  layout->addLayout(row);
  spectrumView_ = new SpectrumView(page);
  spectrumView_->setObjectName(QStringLiteral("Img_Spectrum"));
  layout->addWidget(spectrumView_, 1);
  fillSourceChoices();
  // activated fires only for the user's choice, so fillSourceChoices' setCurrentIndex does not
  // store the fields again.
  connect(source_, &QComboBox::activated, this, [this] { takeSpectrumFields(); });
  connect(fftSize_, &QComboBox::activated, this, [this] { takeSpectrumFields(); });
  return page;
}

void WatchPlotWindow::fillSourceChoices() {
  const int current = sampler().settings().spectrum.sourceChannel;
  source_->clear();
  for (int n = 0; n < kWatchCount; ++n) {
    const std::string& name = sampler().settings().watches[static_cast<size_t>(n)].name;
    // Items are added in channel order, so an item's index equals its channel, and
    // setCurrentIndex(current) selects the stored source.
    source_->addItem(QString::number(n) + (name.empty() ? QString() : QStringLiteral(": ") + Q(name)), n);
  }
  source_->setCurrentIndex(current);
}

void WatchPlotWindow::showSpectrumFields() {
  const SpectrumSettings& s = sampler().settings().spectrum;
  fillSourceChoices();
  // A size missing from the list gives -1, which falls back to the first entry.
  fftSize_->setCurrentIndex(std::max(0, fftSize_->findData(s.fftSize)));
  fmin_->setText(FormatField(s.fminHz));
  fmax_->setText(FormatField(s.fmaxHz));
  amin_->setText(FormatField(s.aminDb));
  amax_->setText(FormatField(s.amaxDb));
}

void WatchPlotWindow::takeSpectrumFields() {
  SpectrumSettings& s = sampler().settings().spectrum;
  // The source goes through setSpectrumSource; the other values are written straight into the
  // settings.
  sampler().setSpectrumSource(source_->currentData().toInt());
  const int n = fftSize_->currentData().toInt();
  if (IsValidFftSize(n)) s.fftSize = n;
  // Entries that are no number, or out of range, are ignored: the previous values stay.
  double v = 0;
  if (ParseWatchNumber(fmin_->text().toStdString(), v) && v >= 0) s.fminHz = v;
  if (ParseWatchNumber(fmax_->text().toStdString(), v) && v >= 0) s.fmaxHz = v;
  if (ParseWatchNumber(amin_->text().toStdString(), v) && std::fabs(v) <= kSpectrumDbLimit) s.aminDb = v;
  if (ParseWatchNumber(amax_->text().toStdString(), v) && std::fabs(v) <= kSpectrumDbLimit) s.amaxDb = v;
  // Writing the stored values back replaces any rejected entry on screen. For example, a negative
  // f min reverts to the previous value.
  showSpectrumFields();
  lastSpectrumSec_ = -1e9;
  computeSpectrum();
}

void WatchPlotWindow::computeSpectrum() {
  const WatchSettings& s = sampler().settings();
  const int n = s.spectrum.fftSize;
  // If spectrumSamples fails, the previous curve and timestamp stay, so the next refresh tries
  // again.
  if (!sampler().spectrumSamples(n, spectrumSamples_)) return;
  const WatchRecord& w = s.watches[static_cast<size_t>(s.spectrum.sourceChannel)];
  std::vector<double> db = computer_.compute(spectrumSamples_.data(), n, w.scaleMin, w.scaleMax);
  const double interval = std::max(s.samplingIntervalSec, kMinSamplingInterval);
  // The spacing between frequency bins is 1/(n*interval). With n=256 and a 0.1 s interval it is
  // 1/25.6, about 0.039 Hz. The interval is raised to at least kMinSamplingInterval before
  // dividing.
  spectrumView_->show(std::move(db), 1.0 / (n * interval), s.spectrum, WatchColour(s.spectrum.sourceChannel));
  lastSpectrumSec_ = nowSec();
}

void WatchPlotWindow::showTable(bool full) {
  filling_ = true;
  WatchSettings& s = sampler().settings();
  for (int r = 0; r < kWatchCount; ++r) {
    WatchRecord& w = s.watches[static_cast<size_t>(r)];
    // A partial refresh rewrites only rows the core marked as changed, and clears that mark. The
    // value column is rewritten for every row.
    if (full || w.changed) {
      table_->item(r, kColName)->setText(Q(w.name));
      table_->item(r, kColExpression)->setText(Q(w.expression));
      table_->item(r, kColMin)->setText(Q(FormatScaleValue(w.scaleMin)));
      table_->item(r, kColMax)->setText(Q(FormatScaleValue(w.scaleMax)));
      w.changed = false;
    }
    // Blank while the watch is not sampled; the "Error !" caption when the last evaluation failed;
    // otherwise the formatted value.
    const QString value = !w.sampled()               ? QString()
                          : sampler().value(r).error ? captions_.text("Error !")
                                                     : Q(sampler().valueText(r));
    table_->item(r, kColValue)->setText(value);
  }
  if (full) {
    interval_->setText(Q(FormatInterval(s.samplingIntervalSec)));
    fillSourceChoices();
  }
  filling_ = false;
  lastTableRefreshSec_ = nowSec();
}

void WatchPlotWindow::apply() {
  // Only the raw cell texts are collected here; ApplyWatchTable parses them into the watches and
  // the interval, and its result says whether sampling restarts.
  WatchTableEdit edit;
  for (int r = 0; r < kWatchCount; ++r) {
    WatchTableRow& row = edit.rows[static_cast<size_t>(r)];
    row.name = table_->item(r, kColName)->text().toStdString();
    row.expression = table_->item(r, kColExpression)->text().toStdString();
    row.scaleMin = table_->item(r, kColMin)->text().toStdString();
    row.scaleMax = table_->item(r, kColMax)->text().toStdString();
  }
  edit.interval = interval_->text().toStdString();
  WatchSettings& s = sampler().settings();
  const bool restart = ApplyWatchTable(edit, s.watches, s.samplingIntervalSec);
  sampler().clearErrors();
  watches().definitionsChanged(restart);
  apply_->setEnabled(false);
}

void WatchPlotWindow::moveSelectedRow(int delta) {
  const int from = table_->currentRow();
  const int to = from + delta;
  // Nothing moves without a current row, or when the move would leave the table.
  if (from < 0 || to < 0 || to >= kWatchCount) return;
  constexpr int kTyped[] = {kColName, kColExpression, kColMin, kColMax};
  // An enabled Apply means the table holds edits that were not applied. Their text is saved before
  // the table is redrawn from the moved settings.
  const bool pending = apply_->isEnabled();
  std::array<std::array<QString, std::size(kTyped)>, kWatchCount> typed;
  for (int r = 0; r < kWatchCount; ++r)
    for (size_t c = 0; c < std::size(kTyped); ++c)
      typed[static_cast<size_t>(r)][c] = table_->item(r, kTyped[c])->text();
  const QString interval = interval_->text();
  // If the core refuses the move, the table is left untouched.
  if (!watches().moveWatch(from, to)) return;
  // The full refresh the move asks for is done here, so that a later one cannot overwrite what
  // was typed.
  sampler().takeFullRefreshRequest();
  showTable(true);
  // The plot is redrawn because the watches have moved to new rows, and a watch's colour follows
  // its row.
  plot_->redrawAll();
  if (pending) {
    // The unapplied text is moved the same way as the watch and written back with filling_ set.
    // Apply stays enabled because it already was.
    MoveEntry(typed, from, to);
    filling_ = true;
    for (int r = 0; r < kWatchCount; ++r)
      for (size_t c = 0; c < std::size(kTyped); ++c)
        table_->item(r, kTyped[c])->setText(typed[static_cast<size_t>(r)][c]);
    interval_->setText(interval);
    filling_ = false;
  }
  // The selection follows the moved row, keeping the current column, or column 0 if none.
  table_->setCurrentCell(to, std::max(table_->currentColumn(), 0));
}

bool WatchPlotWindow::loadSettings(const QString& path) {
  // A failed load leaves the table and fields as they were and returns false.
  if (!watches().loadSettingsFile(path.toStdString())) return false;
  showTable(true);
  showSpectrumFields();
  // After a load the table matches the settings, so there is nothing to apply.
  apply_->setEnabled(false);
  return true;
}

bool WatchPlotWindow::saveSettings(const QString& path) {
  // What the grid and the spectrum fields show is what is saved.
  apply();
  takeSpectrumFields();
  return watches().saveSettingsFile(path.toStdString());
}

void WatchPlotWindow::updateStatus() {
  status_->setText(captions_.text(sampler().running() ? "running" : "stopped"));
}

void WatchPlotWindow::showPage(int page) {
  // An out-of-range page number is ignored.
  if (page >= 0 && page < pages_->count()) pages_->setCurrentIndex(page);
}

void WatchPlotWindow::refresh(UiTopic topic) {
  if (topic != UiTopic::kWatches) return;
  const int requested = watches().takeShowRequest();
  if (requested >= 0) showPage(requested);
  // A full refresh that the core asked for rewrites the whole table and redraws the plot before
  // new samples are added.
  if (sampler().takeFullRefreshRequest()) {
    showTable(true);
    plot_->redrawAll();
  }
  plot_->takeNewSamples();
  const double now = nowSec();
  const int page = pages_->currentIndex();
  // The table is refreshed only on its page, and only while no edits are pending, so that refresh
  // does not overwrite what the user is typing.
  if (page == kWatchPageTable && !apply_->isEnabled() && now - lastTableRefreshSec_ >= kRefreshPeriodSec)
    showTable(false);
  // The spectrum is computed only while its page is visible and the plotter runs.
  if (page == kWatchPageSpectrum && isVisible() && sampler().running() &&
      now - lastSpectrumSec_ >= kRefreshPeriodSec)
    computeSpectrum();
  updateStatus();
}

void WatchPlotWindow::showEvent(QShowEvent* event) {
  // The saved size and place are applied on the first show only, and only when they hold real
  // values.
  if (!placed_) {
    placed_ = true;
    if (place_.width > 0 && place_.height > 0) resize(place_.width, place_.height);
    if (place_.left >= 0 && place_.top >= 0) move(place_.left, place_.top);
    showPage(watches().activePage());
  }
  // scope.show brings the window up through the registry, before any refresh could turn the page.
  const int requested = watches().takeShowRequest();
  if (requested >= 0) showPage(requested);
  // Showing the window records in the core that it is wanted; closeEvent records the opposite.
  watches().setWindowWanted(true);
  QWidget::showEvent(event);
}

void WatchPlotWindow::closeEvent(QCloseEvent* event) {
  // Closed by the user: the place is kept and the window stays closed at the next start.
  KeepWindowPlace(*this, place_, true);
  watches().setWindowWanted(false);
  QWidget::closeEvent(event);
}

namespace {

QWidget* MakeWatchPlotWindow(ToolWindows& tools) {
  auto* window = new WatchPlotWindow(tools.app(), tools.captions(), tools.places().place(kWatchPlotSection),
                                     tools.host().parent);
  // The chooser captures tools by reference and asks the host to open the file dialog.
  window->setFileChooser([&tools](const FileDialogRequest& r) { return tools.host().chooseFile(r); });
  return window;
}

void ShowWatchPlotWindow(ToolWindows& tools, QWidget* window, const QString& argument) {
  auto* watch = static_cast<WatchPlotWindow*>(window);
  // The subsystem is told first, so the wanted state is set even before showEvent runs.
  tools.app().subsystem<WatchSubsystem>().setWindowWanted(true);
  watch->show();
  watch->raise();
  watch->activateWindow();
  // The argument is a page number; text that is not a number gives 0, the table page.
  if (!argument.isEmpty()) watch->showPage(argument.toInt());
}

bool WatchPlotWindowWanted(Application& app) {
  return app.subsystem<WatchSubsystem>().windowWanted();
}

}  // namespace

void AddWatchPlotWindow(ToolWindowRows& rows) {
  // The two View entries carry "0" and "1", the table and plot page numbers that
  // ShowWatchPlotWindow passes to showPage.
  WindowPlaceKeys keys;  // Left, Top, Width, Height; Running, Visible, ActivePage are the core's
  rows.add({ToolId{},
            "WatchForm",
            kWatchPlotSection,
            5,
            {UiTopic::kWatches},
            false,
            MakeWatchPlotWindow,
            ShowWatchPlotWindow,
            WatchPlotWindowWanted,
            keys},
           {{ToolMenu::kView, "&Watch list", "MI_WatchList", ToolId{}, "0"},
            {ToolMenu::kView, "&Plot Window", "MI_PlotWindow", ToolId{}, "1"}});
}

}  // namespace busprobe
