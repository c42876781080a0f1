#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>

#include "bridge_wire/task.h"

// The words a task's sender is typed when its result comes: the recipient's
// own, here or from another machine, or a failure Korvale wrote itself.
//
//   typing.notify(host, sender, result_notice(id, "Bob", state, content), true);
namespace bridge_core {

inline std::string result_notice(std::string_view id, std::string_view from, bridge_wire::TaskState state,
                                 std::string_view content) {
  return fmt::format("[korvale] Result for Task {} from {} ({}):\n\n{}", id, from,
                     state == bridge_wire::TaskState::Failed ? "failed" : "completed", content);
}

inline std::string failed_result_notice(std::string_view id, std::string_view who, std::string_view text) {
  return fmt::format("[korvale] Result for Task {} ({}) (failed):\n\n{}", id, who, text);
}

}  // namespace bridge_core
