// The "CAN Text Terminal" window: the terminal's screen painted cell by cell in its colours, the
// keyboard, copy, paste and sending the selection or a text file, the settings menu, connect and
// disconnect to a remote terminal server, pause and run. The terminal itself (app/terminal_subsystem.h)
// runs on the application's tick; the window draws only the lines it reports changed
// (UiTopic::kTerminal). Open, the window keeps the terminal open.
#pragma once

#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QWidget>

#include "app/application.h"
#include "gui/captions.h"
#include "gui/tool_windows.h"
#include "tools/terminal.h"

namespace busprobe {

class TerminalSubsystem;

// The screen: 25 x 80 cells of the terminal, or a view further up into the lines scrolled away.
class TerminalScreenWidget : public QWidget {
  Q_OBJECT

 public:
  TerminalScreenWidget(Terminal& terminal, QWidget* parent = nullptr);

  void setTerminalFont(const QFont& font);
  // Lines scrolled back into the history (0: the live screen).
  void setScrollBack(int lines);
  int scrollBack() const { return scrollBack_; }
  // Repaints the screen lines the terminal reported.
  void redrawLines(TerminalScreen::LineSet lines);
  QString selectedText() const;
  bool hasSelection() const { return selecting_ || selectionStart_ != selectionEnd_; }
  void clearSelection();
  QSize sizeHint() const override;
  QSize cellSize() const { return QSize(cellWidth_, cellHeight_); }

 signals:
  // The user turned the wheel: lines up (positive) or down.
  void scrollRequested(int lines);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool focusNextPrevChild(bool) override { return false; }  // Tab is a key for the device

 private:
  // A cell position in history-and-screen rows (history first).
  struct Position {
    int row = 0, column = 0;
    bool operator==(const Position&) const = default;
  };
  Position positionAt(const QPoint& point) const;
  const TerminalScreen::Line& rowLine(int row) const;
  int firstVisibleRow() const;
  bool selected(int row, int column) const;

  Terminal& terminal_;
  int cellWidth_ = 8, cellHeight_ = 16, ascent_ = 12;
  int scrollBack_ = 0;
  Position selectionStart_, selectionEnd_;
  bool selecting_ = false;
};

class TerminalWindow : public QWidget, public ToolWindow {
  Q_OBJECT

 public:
  static constexpr const char* kPlaceSection = "TerminalWindow";

  TerminalWindow(ToolWindows& tools, QWidget* parent = nullptr);

  void refresh(UiTopic topic) override;
  TerminalScreenWidget* screenWidget() const { return screen_; }

  // The menu commands.
  void sendTextFile();
  void copySelection();
  void paste();
  void sendSelection();
  void chooseFont();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildMenus(QMenuBar* bar);
  // Edits, menu checks, captions and the font after the settings changed.
  void showSettings();
  void showStatus();
  void applyIdentifier(QLineEdit* edit, bool transmit);
  void updateScrollBar();
  QAction* addAction(QMenu* menu, const char* caption, const char* objectName);

  ToolWindows& tools_;
  Application& app_;
  Captions& captions_;
  TerminalSubsystem& subsystem_;
  Terminal& terminal_;
  TerminalScreenWidget* screen_;
  QScrollBar* scrollBar_;
  QLineEdit* rxId_;
  QLineEdit* txId_;
  QLabel* cursorPos_;
  QLabel* status_;
  QAction* sendImmediately_;
  QAction* sendLines_;
  QAction* doNotSend_;
  QAction* acknowledge_;
  QMenu* maxLinesMenu_;
  std::vector<std::pair<QAction*, int>> maxLines_;
  std::vector<std::pair<QAction*, TerminalEmulation>> emulations_;
  QAction* font_;
  QAction* stayOnTop_;
  QAction* connect_;
  QAction* pause_;
  QAction* run_;
  uint64_t settingsShown_ = ~0ull;
  bool placed_ = false;
};

// The window's row of the tool-window registry and its menu item (Tools, "CAN &Text Terminal").
void AddTerminalWindow(ToolWindowRows& rows);

}  // namespace busprobe
