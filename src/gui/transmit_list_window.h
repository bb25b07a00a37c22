// The transmit list window: the table of frames kept at hand (app/transmit_list_subsystem.h). Each
// row is sent once with its "Send" button, or periodically while its box is checked; the cells
// edit the entry directly, and a cell the frame cannot take is marked and explained in the status
// line while the entry keeps its last good value.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QWidget>

#include "app/application.h"
#include "gui/captions.h"
#include "gui/tool_windows.h"
#include "traffic/transmit_list.h"

namespace busprobe {

class TransmitListSubsystem;

class TransmitListWindow : public QWidget, public ToolWindow {
  Q_OBJECT

 public:
  enum Column {
    kColPeriodic,
    kColName,
    kColBus,
    kColId,
    kColType,
    kColData,
    kColPeriod,
    kColSent,
    kColSend,
    kColumns
  };

  TransmitListWindow(Application& app, Captions& captions, QWidget* parent = nullptr);

  void refresh(UiTopic topic) override;
  // Rebuilds the table from the list (after it changed other than by a cell).
  void reload();

  QTableWidget* table() const { return table_; }
  QLabel* statusLabel() const { return status_; }
  QPushButton* addButton() const { return add_; }
  QPushButton* removeButton() const { return remove_; }
  QPushButton* helpButton() const { return help_; }
  QPushButton* closeButton() const { return close_; }
  // The row's "Send" button.
  QPushButton* sendButton(int row) const;

 signals:
  void helpRequested();

 private:
  void addRow();
  void removeRows();
  void fillRow(int row);
  // Takes the edited row into the list; false (with the status line) when a cell is not valid.
  bool takeRow(int row);
  void sendRow(int row);
  void refreshCounts();

  Application& app_;
  TransmitListSubsystem& subsystem_;
  Captions& captions_;
  QTableWidget* table_;
  QLabel* status_;
  QPushButton* add_;
  QPushButton* remove_;
  QPushButton* help_;
  QPushButton* close_;
  bool filling_ = false;
};

}  // namespace busprobe
