// Any byte sequence as the journal beside a layer's tasks file. Nothing may
// crash; the point to go on appending at must end a line; nothing past the
// first zero byte counts; the store the journal leaves must write back to
// text that reads as the same store, and a bridge resumed from it must
// survive its tick, its listings, a new task and a result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

#include "bridge_core/bridge.h"
#include "bridge_core/tasks/task_file.h"
#include "bridge_core/tasks/task_journal.h"
#include "bridge_core/testing/layer.h"

namespace {

// The tasks file the journal follows: an open task, a finished one, an
// item for another machine and a key taken from it. Its hash is in the
// seeds' first lines.
constexpr std::string_view kTasksFile =
    R"({"records":[{"delivery":{"id":"task-a-1","sender":"terminal-1","recipient":"terminal-2","created_at_ms":1,)"
    R"("state":"pending","prompt":"p"},"session":"a"},{"delivery":{"id":"task-a-2","sender":"terminal-1",)"
    R"("recipient":"terminal-3","created_at_ms":2,"state":"completed","prompt":"q"},"result":{"task_id":"task-a-2",)"
    R"("sender":"terminal-1","recipient":"terminal-3","completed_at_ms":3,"state":"completed","content":"r"},)"
    R"("session":"a","forwarded_to":"m2"}],"outbox":[],"inbox":["m2/task-b-1"],"requests":[]})";

bool unique_ids(const bridge_core::tasks::TaskStore& store) {
  std::set<std::string_view> ids;
  for (const auto& r : store.records) {
    if (!ids.insert(r.delivery.id).second) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bridge_core;
  namespace t = bridge_core_testing;
  const std::string_view journal(reinterpret_cast<const char*>(data), size);
  auto store = tasks::from_text(kTasksFile);
  if (!store) std::abort();
  const auto replayed = tasks::replay(journal, tasks::file_hash(kTasksFile), *store);
  if (replayed.whole_bytes > journal.size()) std::abort();
  if (replayed.whole_bytes > 0 && journal[replayed.whole_bytes - 1] != '\n') std::abort();
  if (replayed.changes > 0 && replayed.outcome != tasks::Replayed::Outcome::Applied &&
      replayed.outcome != tasks::Replayed::Outcome::Unreadable) {
    std::abort();
  }
  // Whatever follows the first zero byte (room the writer reserved, and
  // what a crash left in it) changes nothing.
  if (const size_t zero = journal.find('\0'); zero != std::string_view::npos) {
    auto before_zero = tasks::from_text(kTasksFile);
    const auto cut = tasks::replay(journal.substr(0, zero), tasks::file_hash(kTasksFile), *before_zero);
    if (cut.outcome != replayed.outcome || cut.whole_bytes != replayed.whole_bytes ||
        cut.changes != replayed.changes || tasks::to_text(*before_zero) != tasks::to_text(*store)) {
      std::abort();
    }
  }
  const std::string written = tasks::to_text(*store);
  auto again = tasks::from_text(written);
  if (!again || tasks::to_text(*again) != written) std::abort();

  store->resume("fz");
  t::Layer layer(t::topology({t::agent(1, "A"), t::agent(2, "B"), t::agent(3, "C", "codex", {}, false, "m2")},
                             {t::peer_edge(1, 2), t::peer_edge(1, 3)}));
  // With two records of one id the store can only say which came first.
  layer.check_changes = unique_ids(*store);
  layer.bridge = Bridge("w-fuzz.sock", layer.bridge.topology(), std::move(*store));
  for (uint64_t node : {1, 2, 3}) layer.bridge.set_token(node, t::token_for(node));
  layer.bridge.set_observer(std::make_unique<t::RecordingObserver>(), 0);
  layer.bridge.tick(layer.host);
  (void)layer.bridge.queued();
  (void)layer.call(1, bridge_wire::WireCommand::Tasks{});
  (void)layer.call(2, bridge_wire::WireCommand::NextTask{0});
  const auto sent = layer.call(1, bridge_wire::WireCommand::SendTask{"B", "p", std::nullopt, std::nullopt, {}, {}});
  if (const auto* reply = reply_of(sent)) {
    if (const auto* task = reply->get_if<bridge_wire::WireResponse::TaskSent>()) {
      (void)layer.call(2, bridge_wire::WireCommand::SubmitResult{task->task.id, "done", false});
      (void)layer.call(1, bridge_wire::WireCommand::WaitResult{task->task.id, 0});
    }
  }
  return 0;
}
