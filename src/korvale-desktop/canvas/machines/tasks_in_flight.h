#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bridge_core/relay.h"

// The tasks a canvas's relay passes carried to or from each machine whose
// results have not come back, by the ids `korvale ask` showed:
//
//   in_flight.record(pass.crossed);   // after every pass
//   in_flight.of("lab");              // oldest first
//
// A task's crossing puts it under the machine it went to or came from; its
// result's crossing (the item "result:<task id>") takes it out, from
// whichever machine it was under. A machine keeps at most kMostTracked, the
// oldest going first, so results that never come back cannot make it grow
// without end.
namespace korvale_desktop::canvas {

class TasksInFlight {
 public:
  static constexpr std::size_t kMostTracked = 64;

  void record(const std::vector<bridge_core::relay::Crossed>& crossed);
  // Empty for a machine with none.
  const std::deque<std::string>& of(const std::string& machine) const;

 private:
  std::map<std::string, std::deque<std::string>, std::less<>> ids_;
};

}  // namespace korvale_desktop::canvas
