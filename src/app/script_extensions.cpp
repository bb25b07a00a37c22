/*
 * Adds the CAN bus and traffic words to the script extension table: the components a script reads
 * under can[bus], and the freeze factor. Each entry captures the application by reference, so it
 * reads the live clock, statistics and display state at the moment a script evaluates it, and the
 * application must outlive the table.
 */
#include "app/script_extensions.h"

#include <mutex>

#include "app/application.h"
#include "interp/script_lex.h"

namespace busprobe {

namespace {

void addBusComponents(Application& app, ScriptExtensions& table) {
  table.addBusComponent("baudrate", [&app](int bus, ScriptCursor& c) {
    int kbits = 0;
    // The bit rate query runs under the Ucan lock. When the query fails, the cursor is failed but
    // the entry still returns kbits, which is then 0.
    std::lock_guard<UcanLock> lock(app.ucan().lock());
    if (!app.ucan().UCAN_GetBaudrate(bus, &kbits)) c.fail(kErrFunctionFailed);
    return ScriptValue::integer(kbits);
  });
  table.addBusComponent("nErrorFrames", [&app](int bus, ScriptCursor&) {
    return ScriptValue::integer(app.traffic().statistics().errorFrames(bus));
  });
  table.addBusComponent("nRxFrames", [&app](int bus, ScriptCursor&) {
    return ScriptValue::integer(app.traffic().statistics().received(bus));
  });
  table.addBusComponent("nTxFrames", [&app](int bus, ScriptCursor&) {
    return ScriptValue::integer(app.traffic().statistics().sent(bus));
  });
  // The bus number is ignored and controller 0 is reinitialised. A failure prints a message and
  // makes the component read 0 rather than failing the script.
  table.addBusComponent("reset", [&app](int, ScriptCursor&) {
    const bool ok = app.controllers().reinit(0);
    if (!ok) app.messages().PrintMessage("Error: Could not reset CAN controller !");
    return ScriptValue::integer(ok ? 1 : 0);
  });
  // Seconds since the statistics start time, measured on the Ucan clock.
  table.addBusComponent("testDuration_sec", [&app](int, ScriptCursor&) {
    return ScriptValue::floating(app.ucan().clockSeconds() - app.traffic().statistics().startTime());
  });
}

}  // namespace

void RegisterTrafficScriptWords(Application& app, ScriptExtensions& table) {
  addBusComponents(app, table);

  // The previous state of the received-frames display; reading it freezes the display.
  table.addFactor("freeze", [&app](ExpressionEvaluator&, ScriptCursor&) {
    // The old state is taken before stopping, so the first read gives 0 on a running display and
    // any later read gives 1.
    const ScriptValue was = ScriptValue::integer(app.traffic().display().rxDisplayStopped ? 1 : 0);
    app.trafficDisplay().setRxStopped(true);
    return was;
  });
}

}  // namespace busprobe
