#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "korvale-desktop/canvas/machines/machine_assess.h"

namespace korvale_desktop::workbench {

// What the window's heartbeat (heartbeat.cpp) compares with from one
// period to the next.
struct HeartbeatState {
  std::uint64_t policy_generation = 0;
  // The shown canvas's machine verdicts at the last assessment.
  std::map<std::string, canvas::attach::MachineState> machine_states;
  bool plans_pending = true;
  bool hub_was_connected = false;
  // The sync worker's offer_changes() when the sync sheet last drew it.
  std::uint64_t offers_seen = 0;
  // What the usage statistics worker was last told: (hub key, connection
  // generation, connected) per hub, and the projects with their folders.
  bool usage_worker = false;
  std::vector<std::tuple<std::string, std::uint64_t, bool>> usage_hubs_sent;
  std::optional<std::vector<std::tuple<std::string, std::string, std::string, std::vector<std::string>>>>
      usage_projects_sent;
};

}  // namespace korvale_desktop::workbench
