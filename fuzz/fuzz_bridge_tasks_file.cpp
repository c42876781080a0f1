// Any byte sequence as a layer's tasks file. Nothing may crash; a file that
// reads must write back to text that reads as the same store, and a bridge
// resumed from it must survive its tick, its listings and a new task.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

#include "bridge_core/bridge.h"
#include "bridge_core/tasks/task_file.h"
#include "bridge_core/testing/layer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bridge_core;
  namespace t = bridge_core_testing;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto store = tasks::from_text(text);
  if (!store) return 0;
  const std::string written = tasks::to_text(*store);
  auto again = tasks::from_text(written);
  if (!again || !(*again == *store) || tasks::to_text(*again) != written) std::abort();

  store->resume("fz");
  t::Layer layer(t::topology({t::agent(1, "A"), t::agent(2, "B"), t::agent(3, "C", "codex", {}, false, "m2")},
                             {t::peer_edge(1, 2), t::peer_edge(1, 3)}));
  // With two records of one id the store can only say which came first.
  std::set<std::string_view> ids;
  for (const auto& r : store->records) {
    if (!ids.insert(r.delivery.id).second) layer.check_changes = false;
  }
  layer.bridge = Bridge("w-fuzz.sock", layer.bridge.topology(), std::move(*store));
  for (uint64_t node : {1, 2, 3}) layer.bridge.set_token(node, t::token_for(node));
  layer.bridge.set_observer(std::make_unique<t::RecordingObserver>(), 0);
  layer.host.set_hold(2, "busy");
  layer.bridge.tick(layer.host);
  layer.host.set_hold(2, std::nullopt);
  layer.host.advance(24 * 3600 * 1000);
  layer.bridge.tick(layer.host);
  (void)layer.bridge.queued();
  (void)layer.call(1, bridge_wire::WireCommand::Tasks{});
  (void)layer.call(2, bridge_wire::WireCommand::NextTask{0});
  (void)layer.call(1, bridge_wire::WireCommand::SendTask{"B", "p", std::nullopt, std::nullopt, {}, {}});
  (void)layer.bridge.take_tasks_dirty();
  return 0;
}
