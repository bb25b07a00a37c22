// The user screen's window: the surface a script draws on, its buttons and value scrollers. The
// screen itself lives in the core (UserScreen); the window appears while a script has it open,
// paints what was drawn since it last looked, places the controls where the core's layout puts
// them, and hands the user's clicks, slider moves, mouse position and close back to the core.
// ModalWindow opens it application-modal. Text is measured with the real fonts from start-up on
// (UserScreenFontMetrics), so the cursor moves by what the window shows.
#pragma once

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QWidget>
#include <array>
#include <optional>

#include "app/application.h"
#include "gui/captions.h"
#include "gui/tool_windows.h"
#include "tools/user_screen_metrics.h"

namespace busprobe {

class UserScreenSession;

// Text sizes as the window draws them.
class UserScreenFontMetrics final : public UserScreenMetrics {
 public:
  TextExtent measure(const UserScreenFont& font, std::string_view text) const override;

 private:
  // The font of the last call: scripts print many lines in one font.
  mutable std::optional<UserScreenFont> lastFont_;
  mutable std::optional<QFontMetrics> lastMetrics_;
};

// The Qt font of a screen font.
QFont UserScreenQtFont(const UserScreenFont& font);

class UserScreenSurfaceView;

class UserScreenWindow : public QWidget, public ToolWindow {
  Q_OBJECT

 public:
  UserScreenWindow(UserScreenSession& session, Captions& captions, QWidget* parent = nullptr);

  void refresh(UiTopic topic) override;
  // Places the window as the script asked (centred for a negative coordinate).
  void placeAsOpened();

  QPushButton* button(int n) const { return buttons_[static_cast<size_t>(n - 1)]; }
  QSlider* slider(int n) const { return sliders_[static_cast<size_t>(n - 1)]; }
  QLabel* sliderLabel(int n) const { return labels_[static_cast<size_t>(n - 1)]; }
  QWidget* surfaceView() const;
  const QImage& image() const { return image_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void reopen();
  void paintNewItems();
  void showControls();

  UserScreenSession& session_;
  Captions& captions_;
  UserScreenSurfaceView* view_;
  QImage image_;
  std::array<QPushButton*, 6> buttons_{};
  std::array<QSlider*, 3> sliders_{};
  std::array<QLabel*, 3> labels_{};
  uint64_t openings_ = 0;
  uint64_t controlChanges_ = 0;
  uint64_t painted_ = 0;  // the sequence number of the last item painted
};

// The window's row of the tool-window registry: shown exactly while a script has the screen open.
ToolId AddUserScreenWindow(ToolWindowRows& rows);

}  // namespace busprobe
