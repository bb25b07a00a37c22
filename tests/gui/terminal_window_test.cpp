// The terminal window: opened from the Tools menu as a row of the registry, it paints the screen
// in its cell colours, types into the terminal, copies the selection and keeps its place and the
// settings in the configuration.
#include "gui/terminal_window.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>

#include "app/terminal_subsystem.h"
#include "base/ini_file.h"
#include "gui_session.h"

namespace busprobe {
namespace {

using testing::GuiSession;
using testing::TempDir;

ToolWindowRows RowsWithTerminal() {
  ToolWindowRows rows;
  AddTerminalWindow(rows);
  return rows;
}

void Receive(Terminal& terminal, const std::string& text) {
  for (size_t pos = 0; pos < text.size(); pos += 8) {
    CanFrame f;
    f.id = 0x7F1;
    f.length = static_cast<uint8_t>(std::min<size_t>(8, text.size() - pos));
    std::copy_n(text.data() + pos, f.length, f.data);
    terminal.onFrame(f);
  }
}

QColor Palette(int i) {
  const TerminalRgb& c = kTerminalPalette[static_cast<size_t>(i)];
  return QColor(c.red, c.green, c.blue);
}

TEST(TerminalWindow, PaintsColouredCellsTypesCopiesAndKeepsItsPlace) {
  TempDir config, locks;
  {
    GuiSession session(config.path(), locks.path(), nullptr, RowsWithTerminal());
    session.window();
    session.ticks(6);
    QAction* item = session.menuItem(QStringLiteral("CAN &Text Terminal"));
    ASSERT_NE(item, nullptr);
    item->trigger();
    auto* window = session.window().tools().find<TerminalWindow>();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->isVisible());
    Terminal& terminal = session.app().subsystem<TerminalSubsystem>().terminal();
    EXPECT_TRUE(terminal.isOpen());

    Receive(terminal,
            "\x1b[31;47mRED\x1b[0m on black\r\n\x1b"
            "bA\x1b"
            "c1"
            "green on blue");
    session.ticks(3);
    ASSERT_TRUE(testing::ShowOnDisplay(window, QStringLiteral("terminal_window")));
    TerminalScreenWidget* screen = window->screenWidget();
    const QImage image = screen->grab().toImage();
    const QSize cell = screen->cellSize();
    // The background of a cell's corner is the cell's background colour.
    auto corner = [&](int line, int column) {
      return image.pixelColor(column * cell.width(), line * cell.height());
    };
    EXPECT_EQ(corner(0, 0), Palette(7));
    EXPECT_EQ(corner(0, 5), Palette(0));
    EXPECT_EQ(corner(1, 3), Palette(1));
    // Somewhere in "RED" the red foreground is drawn.
    bool redInk = false;
    for (int x = 0; x < 3 * cell.width(); ++x)
      for (int y = 0; y < cell.height(); ++y) redInk = redInk || image.pixelColor(x, y) == Palette(4);
    EXPECT_TRUE(redInk);
    auto* cursorLabel = window->findChild<QLabel*>(QStringLiteral("Lab_CursorPos"));
    ASSERT_NE(cursorLabel, nullptr);
    EXPECT_EQ(cursorLabel->text(), QStringLiteral("1:13"));

    // Typed keys go to the transmit ring: characters and the NVK keyboard's cursor-up code.
    QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(screen, &a);
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    QApplication::sendEvent(screen, &up);
    EXPECT_EQ(terminal.transmitPending(), 2u);

    // A drag over "RED" selects it; Copy puts it on the clipboard.
    const QPointF from(0, cell.height() / 2.0), to(3 * cell.width(), cell.height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, from, from, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(screen, &press);
    QMouseEvent move(QEvent::MouseMove, to, to, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(screen, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, to, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(screen, &release);
    window->copySelection();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("RED"));

    // The identifier edits set the terminal's identifiers.
    auto* txId = window->findChild<QLineEdit*>(QStringLiteral("Ed_TxCanID"));
    ASSERT_NE(txId, nullptr);
    EXPECT_EQ(txId->text(), QStringLiteral("0x07F0"));
    txId->setText(QStringLiteral("0x123"));
    emit txId->editingFinished();
    EXPECT_EQ(terminal.settings().canIdTx, 0x123);

    window->move(40, 60);
    window->close();
    EXPECT_FALSE(terminal.isOpen());
    session.window().close();
  }
  IniFile ini;
  ASSERT_EQ(ini.load(config.file("NVK_Busprobe.ini")), IniFile::LoadResult::kOk);
  EXPECT_EQ(ini.getInt("TerminalWindow", "CanIdTx", 0), 0x123);
  EXPECT_TRUE(ini.has("TerminalWindow", "Left"));
  EXPECT_TRUE(ini.has("TerminalWindow", "Width"));
}

}  // namespace
}  // namespace busprobe
