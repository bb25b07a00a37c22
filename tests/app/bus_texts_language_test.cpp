// The bus, traffic and script texts reach the user in the application's language: messages-window
// lines, the logger's and player's status texts and the Rx/Tx pane titles, worded when they are
// shown.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "app/application.h"
#include "app/command_file.h"
#include "app/script_session.h"
#include "test_support.h"
#include "traffic/log_player.h"
#include "traffic/logger.h"
#include "traffic/traffic_display.h"
#include "traffic/traffic_paths.h"

namespace busprobe {
namespace {

class BusTextsLanguageTest : public ::testing::Test {
 protected:
  BusTextsLanguageTest() {
    clock.setAutoAdvance(0.001);
    AppOptions o;
    o.configDir = dir.path();
    o.lockDir = locks.path();
    o.virtualBus = VirtualBus::create();
    app = std::make_unique<Application>(ui, clock, o);
    app->startUp();
    ticks(6);
    Translator& t = app->translator();
    t.add("Program stopped. Closing parenthesis missing.", "Programmabbruch. Klammer zu fehlt.");
    t.add(" in line %d", " in Zeile %d");
    t.add("Error in assigned value: %s.", "Fehler im zugewiesenen Wert: %s.");
    t.add("syntax error", "Syntaxfehler");
    t.add("CAN bus statistics after %.1lf seconds test duration:",
          "CAN-Bus-Statistik nach %.1lf Sekunden Testdauer:");
    t.add("%ld frames received, %ld sent, %ld error frames",
          "%ld Telegramme empfangen, %ld gesendet, %ld Error Frames");
    t.add("Cannot open log-file.", "Logdatei kann nicht geöffnet werden.");
    t.add("Stop recording (current size = %lld kByte)", "Aufzeichnung beenden (aktuelle Größe = %lld kByte)");
    t.add("Log file %s is the file being played: not recorded.",
          "Logdatei %s wird abgespielt: nicht aufgezeichnet.");
    t.add("%.1f sec", "%.1f s");
    t.add(" (stopped)", " (angehalten)");
    t.add("Tx (stopped)", "Tx (angehalten)");
  }
  void ticks(int n) {
    for (int i = 0; i < n; ++i) {
      const double next = clock.nowMs() + 50.0;
      app->tick();
      if (clock.nowMs() < next) clock.set(next);
    }
  }

  ManualClock clock{1000};
  test::ScratchDir locks, dir;
  test::RecordingUi ui;
  std::unique_ptr<Application> app;
};

TEST_F(BusTextsLanguageTest, MessagesStatusTextsAndTitlesFollowTheTranslator) {
  // An interpreter message and its stop line.
  app->subsystem<CommandFile>().setText("x := (1\n");
  app->subsystem<ScriptSession>().run();
  ticks(2);
  EXPECT_TRUE(ui.hasLine("Programmabbruch. Klammer zu fehlt.")) << ::testing::PrintToString(ui.lines);
  EXPECT_TRUE(ui.hasLine("Fehler im zugewiesenen Wert: Syntaxfehler. in Zeile 1"))
      << ::testing::PrintToString(ui.lines);

  // The statistics report, with its figures filled into the translated formats.
  const int baud[2] = {125, 0};
  app->traffic().PrintBusStatistics(baud);
  EXPECT_EQ(ui.countPrefix("CAN-Bus-Statistik nach "), 1);
  EXPECT_EQ(ui.countPrefix("CAN1: 0 Telegramme empfangen, 0 gesendet, 0 Error Frames."), 1)
      << ::testing::PrintToString(ui.lines);

  // The logger: a failure line, its status caption, and the refusal to record the played file.
  Logger& logger = app->subsystem<Logger>();
  EXPECT_FALSE(logger.OpenLogFile(dir.path()));  // a directory
  EXPECT_TRUE(ui.hasLine("Logdatei kann nicht geöffnet werden."));
  ASSERT_TRUE(logger.OpenLogFile(dir.file("rec.txt")));
  EXPECT_EQ(LoggerStatusCaption(logger, 0).rfind("Aufzeichnung beenden (aktuelle Größe = ", 0), 0u);
  logger.CloseLogFile();
  {
    std::ofstream played(dir.file("played.asc"));
    played << "date Mon Jan 1 00:00:00 2024\nbase hex  timestamps absolute\n   0.100000 1  123             "
              "Rx   d 1 01\n";
  }
  LogPlayer& player = app->subsystem<LogPlayer>();
  ASSERT_TRUE(player.OpenPlayerFile(dir.file("played.asc")));
  EXPECT_EQ(player.timeText(), "0.0 s");
  EXPECT_FALSE(logger.OpenLogFile(dir.file("played.asc")));
  EXPECT_TRUE(ui.hasLine("Logdatei " + dir.file("played.asc") + " wird abgespielt: nicht aufgezeichnet."));

  // The pane titles, worded anew on their refresh.
  app->trafficDisplay().setBothStopped(true);
  app->trafficDisplay().refreshHeaders(true, true);
  EXPECT_EQ(app->trafficDisplay().headers().txTitle, "Tx (angehalten)");
  EXPECT_EQ(app->trafficDisplay().headers().rxTitle.find(" (angehalten)") != std::string::npos, true);

  // Back in English, nothing of the above stays German.
  app->translator().clear();
  app->trafficDisplay().refreshHeaders(true, true);
  EXPECT_EQ(app->trafficDisplay().headers().txTitle, "Tx (stopped)");
  EXPECT_EQ(player.timeText(), "0.0 sec");
}

}  // namespace
}  // namespace busprobe
