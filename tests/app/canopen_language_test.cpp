// A German user of the CANopen side, end to end with the built-in table: two German applications on
// one virtual bus, the LSS master of one configuring the slave of the other, while the lines and
// labels the windows show (made in the core, after the seams) come out in German.
#include <gtest/gtest.h>

#include <fstream>

#include "app/application.h"
#include "app/canopen_session.h"
#include "app/lss_session.h"
#include "app/node_scan_session.h"
#include "app/remote_browser_session.h"
#include "app/test_support.h"

namespace busprobe {
namespace {

struct GermanNode {
  GermanNode(std::shared_ptr<VirtualBus> bus, ManualClock& clock, const std::string& ini) {
    std::ofstream(config.file("NVK_Busprobe.ini")) << "[MainWindow]\nLanguage=49\n" << ini;
    AppOptions o;
    o.configDir = config.path();
    o.lockDir = locks.path();
    o.virtualBus = std::move(bus);
    app = std::make_unique<Application>(ui, clock, o);
    app->startUp();
  }
  test::ScratchDir config, locks;
  test::RecordingUi ui;
  std::unique_ptr<Application> app;
};

TEST(CanopenInGerman, SessionsMessagesAndLabelsSpeakGerman) {
  ManualClock clock{1000};
  std::shared_ptr<VirtualBus> bus = VirtualBus::create();
  GermanNode master(bus, clock,
                    "[CANopen_LSS]\nSlaveOptions=1\nMasterOptions=19\nWantedFirstNodeID=10\n"
                    "WantedCANBaudrate=250\nScanDelay_us=0\n");
  GermanNode slave(bus, clock, "");
  for (int i = 0; i < 20; ++i) {
    master.app->tick();
    slave.app->tick();
    clock.advance(50);
  }
  // A dictionary load the user asks for (obj.load, the settings) and the reader's complaint.
  CanopenSession& canopen = master.app->subsystem<CanopenSession>();
  EXPECT_FALSE(canopen.loadLocalDictionary("missing.eds", false));
  EXPECT_TRUE(master.ui.hasLine("Problem in \"" + canopen.dictionaryPath("missing.eds") +
                                "\" : Datei oder Verzeichnis nicht gefunden ."));

  LssSession& lss = master.app->subsystem<LssSession>();
  EXPECT_EQ(lss.infoLine(), "Klicken Sie auf \"START\", um den Scan mit 500 kBit/s zu beginnen");
  lss.start(lss.optionsFromSettings());
  for (int i = 0; i < 100000 && lss.master().running(); ++i) {
    master.app->tick();
    slave.app->tick();
    clock.advance(1);
  }
  EXPECT_EQ(lss.infoLine(), "1 LSS-Slave gefunden. Wählen Sie einen aus der Liste:");
  EXPECT_TRUE(slave.ui.hasLine("LSS-Slave: Node-ID 10 und Bitrate 250 kBit/s gespeichert."));

  EXPECT_EQ(master.app->subsystem<NodeScanSession>().infoLine(),
            "Klicken Sie auf \"START\", um den Scan mit 500 kBit/s zu beginnen");

  // The remote browser's status line and the reader's complaint inside it.
  const std::string empty = master.config.file("empty.eds");
  std::ofstream(empty) << "[FileInfo]\nFileName=empty.eds\n";
  DictionaryBrowser& browser = master.app->subsystem<RemoteBrowserSession>().browser();
  EXPECT_FALSE(browser.load(empty, 5));
  EXPECT_EQ(browser.statusText(), "Fehler beim Laden von \"" + empty + "\" .");
  EXPECT_EQ(browser.gridPosText(), "0 Einträge im Objektverzeichnis");
}

}  // namespace
}  // namespace busprobe
