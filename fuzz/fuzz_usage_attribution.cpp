// Any bytes as the facts a host sent, one fact line per line (a line
// "root <project> <folder>" adds a project root): the attribution world they
// make, the attribution of the calls among them, every terminal's task
// windows, the task records and the adjustment calls. Nothing may crash or
// hang, and the results keep their shapes: one attribution per call,
// windows by start with an end reason exactly when they end, records under
// their own keys, adjustments only of kind "adjustment".
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "usage_stats/attribute/adjustments.h"
#include "usage_stats/attribute/world.h"
#include "usage_stats/facts/fact.h"

namespace {

namespace attribute = usage_stats::attribute;
namespace facts = usage_stats::facts;

void check_windows(const std::vector<attribute::TaskWindow>& windows) {
  for (size_t i = 0; i < windows.size(); ++i) {
    if (windows[i].end.has_value() != windows[i].end_by.has_value()) std::abort();
    if (i > 0 && windows[i - 1].start > windows[i].start) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;  // the lookups are linear per call and peer
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  attribute::World world;
  std::vector<facts::Call> calls;
  std::vector<facts::VendorTotal> totals;
  size_t at = 0;
  while (at <= text.size()) {
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (line.starts_with("root ")) {
      const std::string_view rest = line.substr(5);
      const size_t space = rest.find(' ');
      if (space == std::string_view::npos) continue;
      world.roots.push_back({std::string(rest.substr(0, space)), std::string(rest.substr(space + 1)), std::nullopt});
      continue;
    }
    auto envelope = facts::Envelope::decode(line);
    if (!envelope) continue;
    if (auto* call = std::get_if<facts::Call>(&envelope->fact)) {
      calls.push_back(*call);
    } else if (auto* total = std::get_if<facts::VendorTotal>(&envelope->fact)) {
      totals.push_back(*total);
    } else {
      world.add(std::move(envelope->fact));
    }
  }

  if (world.attribute_all(calls).size() != calls.size()) std::abort();

  const attribute::Index index = world.index();
  for (const auto& p : world.prompts) check_windows(world.windows_in(index, p.peer_id));
  for (const auto& e : world.task_events) check_windows(world.windows_in(index, e.recipient));

  for (const auto& [key, task] : world.tasks()) {
    if (task.task_key != key) std::abort();
  }

  const std::vector<attribute::EnabledPeriod> periods = {{INT64_MIN, std::nullopt}};
  for (const auto& call : attribute::adjustments(totals, calls, periods, 0).calls) {
    if (call.kind != facts::Kind::Adjustment) std::abort();
  }
  return 0;
}
