// The watch window "Busprobe : Watch List / Plot Window": the table of the 15 watches with their
// values, the strip chart, the spectrum analyser and a page of special options; menu File (Load
// settings, Save settings, Close window), Run, Stop, Help and a status item. It shows what the
// watch subsystem samples on the tick (UiTopic::kWatches) and calls its commands; it samples
// nothing itself. AddWatchPlotWindow registers it as a row of the tool-window registry.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QWidget>

#include "app/application.h"
#include "app/watch_subsystem.h"
#include "gui/captions.h"
#include "gui/spectrum_view.h"
#include "gui/tool_windows.h"
#include "gui/watch_plot_view.h"
#include "tools/spectrum_fft.h"

namespace busprobe {

inline constexpr char kWatchPlotSection[] = "WatchPlotWindow";

class WatchPlotWindow : public QWidget, public ToolWindow {
  Q_OBJECT

 public:
  WatchPlotWindow(Application& app, Captions& captions, WindowPlace& place, QWidget* parent = nullptr);

  void refresh(UiTopic topic) override;

  // The pages, as the registry's menu items and scope.show ask for them.
  void showPage(int page);
  // "Apply": the table and the interval field into the watches.
  void apply();
  // "Move up" (-1) / "Move down" (+1) of the table's context menu: the selected watch takes its
  // neighbour's number; what was typed and not yet applied moves along with its row.
  void moveSelectedRow(int delta);
  // Rewrites every row and the interval field (`full`), or the rows marked changed and the value
  // column.
  void showTable(bool full);
  // The spectrum of the source's newest samples, as the spectrum page shows it.
  void computeSpectrum();
  // Load / Save settings with a file name (the menu items ask for one first).
  bool loadSettings(const QString& path);
  bool saveSettings(const QString& path);
  void setFileChooser(std::function<QString(const FileDialogRequest&)> choose) {
    chooseFile_ = std::move(choose);
  }

  QTableWidget* table() const { return table_; }
  QAction* moveUpAction() const { return moveUp_; }
  QAction* moveDownAction() const { return moveDown_; }
  QPushButton* applyButton() const { return apply_; }
  QLineEdit* intervalEdit() const { return interval_; }
  QTabWidget* pages() const { return pages_; }
  WatchPlotView* plot() const { return plot_; }
  SpectrumView* spectrum() const { return spectrumView_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildMenu(QVBoxLayout* layout);
  QWidget* buildTablePage();
  QWidget* buildSpectrumPage();
  void fillSourceChoices();
  void takeSpectrumFields();
  void showSpectrumFields();
  void updateStatus();
  WatchSubsystem& watches() { return app_.subsystem<WatchSubsystem>(); }
  WatchSampler& sampler() { return watches().sampler(); }
  double nowSec() const { return app_.clock().nowMs() * 0.001; }

  Application& app_;
  Captions& captions_;
  WindowPlace& place_;
  bool placed_ = false;
  bool filling_ = false;
  QTabWidget* pages_;
  QTableWidget* table_;
  QPushButton* apply_;
  QAction* moveUp_;
  QAction* moveDown_;
  QLineEdit* interval_;
  QScrollArea* plotScroll_;
  WatchPlotView* plot_;
  QComboBox* source_;
  QComboBox* fftSize_;
  QLineEdit* fmin_;
  QLineEdit* fmax_;
  QLineEdit* amin_;
  QLineEdit* amax_;
  SpectrumView* spectrumView_;
  QAction* status_;
  SpectrumComputer computer_;
  std::vector<float> spectrumSamples_;
  double lastTableRefreshSec_ = -1e9;
  double lastSpectrumSec_ = -1e9;
  std::function<QString(const FileDialogRequest&)> chooseFile_;
};

// The window's row and its View items ("&Watch list", "&Plot Window") in the tool-window registry.
void AddWatchPlotWindow(ToolWindowRows& rows);

}  // namespace busprobe
