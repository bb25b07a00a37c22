/*
 * Builds the ordered table of subsystem rows on the first call and returns that same vector on
 * every later call. The application makes subsystems in this order, so each row must come after
 * every row whose services its subsystem fetches with get.
 */
#include "app/subsystem_list.h"

#include "app/canopen_subsystem.h"
#include "app/firmware_subsystem.h"
#include "app/firmware_updater_session.h"
#include "app/lss_session.h"
#include "app/node_scan_session.h"
#include "app/remote_browser_session.h"
#include "app/remote_control_subsystem.h"
#include "app/script_subsystem.h"
#include "app/terminal_subsystem.h"
#include "app/traffic_files_subsystem.h"
#include "app/transmit_list_subsystem.h"
#include "app/watch_subsystem.h"
#include "app/user_screen_subsystem.h"

namespace busprobe {

const std::vector<SubsystemRow>& SubsystemList() {
  // A function-local static, so the table is built once, at first use.
  static const std::vector<SubsystemRow> rows = {
      TrafficFilesSubsystemRow(),
      ScriptSubsystemRow(),
      CanopenSubsystemRow(),
      LssSubsystemRow(),
      NodeScanSubsystemRow(),
      RemoteBrowserSubsystemRow(),
      FirmwareSubsystemRow(),
      RemoteControlSubsystemRow(),
      TransmitListSubsystemRow(),
      WatchSubsystemRow(),
      FirmwareUpdaterSubsystemRow(),
      TerminalSubsystemRow(),
      UserScreenSubsystemRow(),
  };
  return rows;
}

}  // namespace busprobe
