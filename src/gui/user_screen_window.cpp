/*
 * Mirrors a screen that a script draws on and that the core's UserScreenSession keeps. On each
 * refresh the window compares the session's counters (openings, control changes, item sequence
 * numbers) with those it last saw, and redoes only what changed: it resets on a new opening,
 * paints the new items into its own bitmap and lays out the buttons and scrollers.
 * UserScreenSurfaceView shows that bitmap and reports the mouse position. Clicks, slider moves and
 * a user close go back through session calls. UserScreenFontMetrics measures text with the same Qt
 * fonts that are used to paint it.
 */
#include "gui/user_screen_window.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSignalBlocker>
#include <algorithm>

#include "app/user_screen_subsystem.h"
#include "gui/gui_user_interface.h"

namespace busprobe {

namespace {

// The low byte is red, the next byte green and the third byte blue; any higher bits are dropped.
QColor ToQColor(ScreenColour c) {
  return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                static_cast<int>((c >> 16) & 0xFF));
}

QRect ToQRect(const ScreenRect& r) {
  return QRect(r.x, r.y, r.width, r.height);
}

}  // namespace

// A height of zero or below becomes a 1-pixel font. Each style bit maps to one QFont flag on its
// own, so bold, italic and underline can be combined.
QFont UserScreenQtFont(const UserScreenFont& font) {
  QFont f(CoreTextToQt(font.name));
  // Courier New is rarely installed here: any fixed-pitch face keeps the columns of a panel.
  if (QString::fromStdString(font.name).contains(QStringLiteral("Courier"), Qt::CaseInsensitive))
    f.setStyleHint(QFont::TypeWriter);
  f.setPixelSize(std::max(font.height, 1));
  f.setUnderline((font.style & kFontUnderline) != 0);
  f.setBold((font.style & kFontBold) != 0);
  f.setItalic((font.style & kFontItalic) != 0);
  return f;
}

// Builds a new QFontMetrics only when the font differs from the previous call's, so a run of lines
// in one font reuses the same metrics. The height is the font's line height and does not depend on
// the text.
TextExtent UserScreenFontMetrics::measure(const UserScreenFont& font, std::string_view text) const {
  if (!lastFont_ || !(*lastFont_ == font)) {
    lastFont_ = font;
    lastMetrics_.emplace(UserScreenQtFont(font));
  }
  return {lastMetrics_->horizontalAdvance(CoreTextToQt(text)), lastMetrics_->height()};
}

// The drawing surface: shows the window's image, keeps the core told where the mouse is and offers
// its position as a MoveTo for the script.
class UserScreenSurfaceView : public QWidget {
 public:
  // image_ is a reference to the window's member. reopen assigns a new QImage to that member, and
  // the view still sees it, because the reference points at the member and not at its pixels.
  UserScreenSurfaceView(UserScreenSession& session, Captions& captions, const QImage& image, QWidget* parent)
      : QWidget(parent), session_(session), captions_(captions), image_(image) {
    setObjectName(QStringLiteral("Img_Surface"));
    // Mouse tracking lets moves with no button held reach mouseMoveEvent, so the core always has a
    // current position.
    setMouseTracking(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) { contextMenu(at); });
  }

  // The context menu's item, with the position filled in.
  QString copyCaption() const {
    // The first "%d" gets x and every later one gets y. With the mouse at 10,20, "MoveTo(%d,%d)"
    // becomes "MoveTo(10,20)". A translated caption that has no "%d" stays as it is.
    const UserScreen& screen = session_.screen();
    QString caption = captions_.text("Copy mouse pos as \"MoveTo(%d,%d)\" to clipboard");
    const qsizetype first = caption.indexOf(QStringLiteral("%d"));
    if (first >= 0) caption.replace(first, 2, QString::number(screen.mouseX()));
    return caption.replace(QStringLiteral("%d"), QString::number(screen.mouseY()));
  }
  void copyMousePosition() {
    // The clipboard text comes from the core, not from the caption, so a translated menu text does
    // not change what is copied.
    QGuiApplication::clipboard()->setText(QString::fromStdString(session_.screen().mouseClipboardText()));
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    painter.drawImage(event->rect(), image_, event->rect());
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    const QPoint at = event->position().toPoint();
    // The position is in the view's coordinates. The view sits at 0,0 of the window, so these are
    // also panel coordinates.
    session_.setMousePosition(at.x(), at.y());
    QWidget::mouseMoveEvent(event);
  }

 private:
  void contextMenu(const QPoint& at) {
    // The click point is stored before the menu is built, so the caption and the copied text use
    // where the user right-clicked, not the last move.
    session_.setMousePosition(at.x(), at.y());
    QMenu menu(this);
    QAction* copy = menu.addAction(copyCaption());
    copy->setObjectName(QStringLiteral("MI_CopyMousePos"));
    connect(copy, &QAction::triggered, this, [this] { copyMousePosition(); });
    // exec blocks until the menu closes; the menu and its action live on the stack until then.
    menu.exec(mapToGlobal(at));
  }

  UserScreenSession& session_;
  Captions& captions_;
  const QImage& image_;
};

// Every button, label and slider is created once, hidden; showControls later places and shows the
// ones the core wants. Controls are numbered from 1 and stored at n-1.
UserScreenWindow::UserScreenWindow(UserScreenSession& session, Captions& captions, QWidget* parent)
    : QWidget(parent, Qt::Window), session_(session), captions_(captions) {
  // The title is the script's.
  Captions::markData(this);
  view_ = new UserScreenSurfaceView(session_, captions_, image_, this);
  for (int n = 1; n <= kUserScreenButtons; ++n) {
    auto* b = new QPushButton(this);
    b->setObjectName(QStringLiteral("Btn_User%1").arg(n));
    Captions::markData(b);
    b->hide();
    connect(b, &QPushButton::clicked, this, [this, n] { session_.clickButton(n); });
    buttons_[static_cast<size_t>(n - 1)] = b;
  }
  for (int n = 1; n <= kUserScreenScrollers; ++n) {
    auto* label = new QLabel(this);
    label->setObjectName(QStringLiteral("Lab_Scroller%1").arg(n));
    Captions::markData(label);
    label->hide();
    auto* s = new QSlider(Qt::Horizontal, this);
    s->setObjectName(QStringLiteral("Scr_Value%1").arg(n));
    // The slider position is sent to the core unchanged, so the core sees values from 0 to
    // kSliderPositions.
    s->setRange(0, kSliderPositions);
    s->setPageStep(100);
    s->hide();
    // Only the user's moves get here: the program's are made with the signals blocked.
    connect(s, &QSlider::valueChanged, this, [this, n](int position) { session_.moveScroller(n, position); });
    labels_[static_cast<size_t>(n - 1)] = label;
    sliders_[static_cast<size_t>(n - 1)] = s;
  }
  // A screen that is already open when the window is built gets shown at once.
  refresh(UiTopic::kUserScreen);
}

QWidget* UserScreenWindow::surfaceView() const {
  return view_;
}

// Order matters: reopen sets painted_ and controlChanges_ back to 0, so the paintNewItems and
// showControls that follow repaint every item and lay out every control for the new opening.
void UserScreenWindow::refresh(UiTopic) {
  const UserScreen& screen = session_.screen();
  if (!screen.isOpen()) {
    if (isVisible()) hide();
    return;
  }
  if (screen.openings() != openings_) reopen();
  paintNewItems();
  if (screen.controlChanges() != controlChanges_) showControls();
  // openings_ is 0 until a first opening has been seen, so a window that was never opened is not
  // shown here.
  if (!isVisible() && openings_ != 0) {
    // Opened again after a close: shown at once, not only at the next tick.
    placeAsOpened();
    show();
  }
}

void UserScreenWindow::reopen() {
  const UserScreen& screen = session_.screen();
  const UserScreenOpening& o = screen.opening();
  openings_ = screen.openings();
  setWindowTitle(CoreTextToQt(o.title));
  // A script asking for a modal screen gets an application-modal window; otherwise the window does
  // not block the others.
  const Qt::WindowModality modality = o.modal ? Qt::ApplicationModal : Qt::NonModal;
  if (windowModality() != modality) {
    // Qt takes a new modality only while the window is hidden.
    const bool shown = isVisible();
    if (shown) hide();
    setWindowModality(modality);
    if (shown) show();
  }
  // The window is fixed at the size the script asked for. The view covers all of it and is lowered
  // so the buttons and sliders stay above it.
  setFixedSize(o.width, o.height);
  view_->setGeometry(0, 0, o.width, o.height);
  view_->lower();
  // The bitmap takes the surface's size, which can differ from the window's. It is at least 1x1 so
  // it is never a null image, which paintNewItems would skip.
  image_ = QImage(std::max(screen.surface().width(), 1), std::max(screen.surface().height(), 1),
                  QImage::Format_RGB32);
  image_.fill(Qt::white);
  painted_ = 0;
  controlChanges_ = 0;
  // A hidden window is not placed here; refresh places it when it shows it.
  if (isVisible()) placeAsOpened();
}

void UserScreenWindow::placeAsOpened() {
  const UserScreenOpening& o = session_.screen().opening();
  QScreen* where = screen() ? screen() : QGuiApplication::primaryScreen();
  // With no screen at all, a 1024x768 area at the origin is used.
  const QRect available = where ? where->availableGeometry() : QRect(0, 0, 1024, 768);
  QPoint at;
  if (o.x < 0 || o.y < 0) {
    // For example, with an available area of 0,0 1920x1040 and a 400x300 panel, the centre
    // (959,519) minus (200,150) puts the panel at (759,369).
    at = available.center() - QPoint(o.width / 2, o.height / 2);
  } else {
    // A place off every screen would leave the panel unreachable: it stays within the screen.
    at = QPoint(std::clamp(o.x, available.left(), std::max(available.left(), available.right() - 50)),
                std::clamp(o.y, available.top(), std::max(available.top(), available.bottom() - 50)));
  }
  move(at);
}

void UserScreenWindow::paintNewItems() {
  const UserScreenSurface& surface = session_.screen().surface();
  // Nothing is new when the next sequence is at most painted_+1. For example, painted_=7 and
  // nextSequence=8 means item 7 was the last one and is already in the bitmap.
  if (surface.nextSequence() <= painted_ + 1 || image_.isNull()) return;
  QPainter painter(&image_);
  QRect changed;
  for (const SurfaceItem& item : surface.items()) {
    // Items are painted in stored order, so a later item covers an earlier one where they overlap.
    if (item.sequence <= painted_) continue;
    const QRect r = ToQRect(item.rect);
    // The background fills the whole item rectangle; text is then drawn over it, top-left aligned
    // on one line.
    painter.fillRect(r, ToQColor(item.background));
    if (item.kind == SurfaceItem::Kind::kText) {
      painter.setFont(UserScreenQtFont(item.font));
      painter.setPen(ToQColor(item.foreground));
      painter.drawText(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, CoreTextToQt(item.text));
    }
    changed = changed.united(r);
  }
  // Everything up to the surface's newest sequence now counts as painted. Only the union of the
  // touched rectangles, cut to the bitmap, is repainted on screen.
  painted_ = surface.nextSequence() - 1;
  view_->update(changed.intersected(image_.rect()));
}

void UserScreenWindow::showControls() {
  const UserScreen& screen = session_.screen();
  controlChanges_ = screen.controlChanges();
  for (int n = 1; n <= kUserScreenButtons; ++n) {
    QPushButton* b = button(n);
    const UserScreenButton& model = screen.button(n);
    // A hidden button is only hidden again; its text and place are left as they were.
    if (!model.visible) {
      b->hide();
      continue;
    }
    b->setText(CoreTextToQt(model.caption));
    b->setGeometry(ToQRect(screen.buttonPlace(n)));
    b->show();
    // Raised so the button stays above the surface view, which reopen lowers.
    b->raise();
  }
  for (int n = 1; n <= kUserScreenScrollers; ++n) {
    QSlider* s = slider(n);
    QLabel* label = sliderLabel(n);
    const std::optional<ScrollerPlace> place = screen.scrollerPlace(n);
    if (!place) {
      s->hide();
      label->hide();
      continue;
    }
    const UserScreenScroller& model = screen.scroller(n);
    {
      // The blocker lasts only for setValue and ends at the closing brace.
      const QSignalBlocker blocked(s);
      s->setValue(model.position);
    }
    s->setToolTip(CoreTextToQt(model.name));
    s->setGeometry(ToQRect(place->slider));
    // The label uses a sans-serif font whose pixel height follows the label's place, at least 1.
    QFont labelFont(QStringLiteral("Arial"));
    labelFont.setStyleHint(QFont::SansSerif);
    labelFont.setPixelSize(std::max(place->label.height, 1));
    label->setFont(labelFont);
    label->setText(CoreTextToQt(ScrollerLabelText(model.name, model.value)));
    label->setGeometry(ToQRect(place->label));
    s->show();
    label->show();
    s->raise();
    label->raise();
  }
}

void UserScreenWindow::closeEvent(QCloseEvent* event) {
  // The user closed it (the program hides it without a close event).
  if (session_.screen().isOpen()) session_.closeByUser();
  QWidget::closeEvent(event);
}

namespace {

QWidget* MakeUserScreen(ToolWindows& tools) {
  // The window gets the core's UserScreenSession and the host's parent widget.
  return new UserScreenWindow(tools.app().subsystem<UserScreenSession>(), tools.captions(),
                              tools.host().parent);
}

// Refreshes first so the image and controls are current, then places, shows and focuses the
// window. The argument is not used.
void ShowUserScreen(ToolWindows&, QWidget* window, const QString&) {
  auto* screen = static_cast<UserScreenWindow*>(window);
  screen->refresh(UiTopic::kUserScreen);
  screen->placeAsOpened();
  screen->show();
  screen->raise();
  screen->activateWindow();
}

// The registry wants the window exactly while the core's screen is open.
bool UserScreenWanted(Application& app) {
  return app.subsystem<UserScreenSession>().screen().isOpen();
}

}  // namespace

ToolId AddUserScreenWindow(ToolWindowRows& rows) {
  // Registers the factory, show and wanted functions above for the kUserScreen topic.
  return rows.add({ToolId{},
                   "UserScreenW",
                   nullptr,
                   -1,
                   {UiTopic::kUserScreen},
                   false,
                   MakeUserScreen,
                   ShowUserScreen,
                   UserScreenWanted});
}

}  // namespace busprobe
