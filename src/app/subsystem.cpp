#include "app/subsystem.h"

#include <cstdio>
#include <cstdlib>

namespace busprobe {

namespace {
// How long a wait takes frames without resting.
constexpr double kWaitSpinMs = 2.0;
}  // namespace

void WaitOnReceivePath(ReceivePath& receive, Clock& clock, double& restFromMs,
                       const std::function<bool(double nowMs)>& pass) {
  const bool nested = receive.waiting();
  receive.enterWait();
  for (;;) {
    receive.pumpFromWait();
    if (!nested) receive.processEvents();
    const double now = clock.nowMs();
    if (!pass(now)) break;
    if (now - restFromMs >= kWaitSpinMs && !receive.insidePump()) clock.sleepMs(1);
  }
  receive.leaveWait();
}

void SubsystemServices::put(std::type_index type, void* service) {
  for (auto& entry : entries_) {
    if (entry.first == type) {
      entry.second = service;
      return;
    }
  }
  entries_.emplace_back(type, service);
}

void* SubsystemServices::get(std::type_index type) const {
  for (const auto& entry : entries_)
    if (entry.first == type) return entry.second;
  return nullptr;
}

void* SubsystemServices::getOrDie(std::type_index type, const char* name) const {
  void* service = get(type);
  if (service == nullptr) {
    // A wiring mistake of the program, not of the user: the subsystem list is in the wrong order.
    std::fprintf(stderr, "busprobe: no subsystem provides %s\n", name);
    std::abort();
  }
  return service;
}

}  // namespace busprobe
