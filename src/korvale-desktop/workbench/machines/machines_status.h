#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The lines of the machines status panel, worked out from what the shown
// canvas's machine slots and their hubs say; the panel draws them and
// puts the buttons the lines offer under them. Pure: UI thread or tests.
namespace korvale_desktop::workbench {

// A hub's progress towards its machine while it is not connected.
struct LinkFacts {
  std::string target;
  std::optional<std::string> error;
  // The failure in words, when the hub has them: the line shows these.
  std::optional<std::string> said;
  std::uint64_t retry_in = 0;
  std::uint32_t attempt = 0;
  bool was_up = false;
};

struct MachineFacts {
  std::string machine;
  std::optional<std::string> note;
  bool has_hub = false;
  std::optional<LinkFacts> link;  // none while connected (or without a hub)
  bool connected = false;
  bool federation = false;
  bool relay_access = false;
  bool read_only = false;
  // The hub may be asked to restart the machine's terminal service now.
  bool restart_offered = false;
};

struct MachineLine {
  std::string text;
  std::optional<std::string> detail;
  std::optional<std::string> reconnect;
  std::optional<std::string> restart;
  std::optional<std::string> machine;
  // The machine another desktop drives, which this one may take over.
  std::optional<std::string> take_over;
  bool warn = false;
  friend bool operator==(const MachineLine&, const MachineLine&) = default;
};

// One line per machine (in the order given), then the federation,
// read-only and relay-access warnings. `local_lacks_federation`: this
// computer's hub is connected and its service cannot link agents across
// machines.
std::vector<MachineLine> machine_lines(const std::vector<MachineFacts>& machines, bool local_lacks_federation,
                                       const std::set<std::string>& relay_off);

// A failure's words, whole (its first line, a full stop at its end
// dropped), then " · next try in {} s".
std::string link_detail(std::string_view error, std::uint64_t retry_in);

}  // namespace korvale_desktop::workbench
