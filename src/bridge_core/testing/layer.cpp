/*
 * Drives one bridge over the fake host, with each helper built on the one before: send() uses
 * answer(), which uses call(), which handles the request and marks its change as saved. An error
 * response passes through answer() unchanged, while send() throws on it.
 */
#include "bridge_core/testing/layer.h"

#include <fmt/format.h>

#include <stdexcept>

#include "bridge_core/tasks/task_file.h"
#include "platform/json/json.h"

namespace bridge_core_testing {

namespace {

bridge_core::tasks::TaskStore fresh(std::string session) {
  bridge_core::tasks::TaskStore store;
  store.resume(std::move(session));
  return store;
}

}  // namespace

Layer::Layer(hw::Topology topology, std::string session)
    : bridge("w-test.sock", std::move(topology), fresh(std::move(session))) {
  for (const auto& a : bridge.topology().agents) {
    // request() derives the same token from the node, so the two must keep using token_for().
    bridge.set_token(a.node_id, token_for(a.node_id));
    host.set_running(a.node_id);
  }
}

bw::WireRequest Layer::request(uint64_t node, bw::WireCommand command) const {
  return bw::WireRequest{1, "r", {"terminal-" + std::to_string(node), token_for(node)}, std::move(command)};
}

bridge_core::Outcome Layer::call(uint64_t node, bw::WireCommand command, const bridge_core::Bridge::Handed* held) {
  if (!check_changes) {
    auto out = bridge.handle(host, request(node, std::move(command)), held);
    bridge.change_saved();
    return out;
  }
  // Copied before handling, since the bridge changes its own store in place.
  auto before = bridge.tasks();
  auto out = bridge.handle(host, request(node, std::move(command)), held);
  // Saved as the server would save it: the change on top of what was there.
  before.apply(bridge.tasks_change());
  bridge.change_saved();
  // Compares the written form, so a difference that to_text() does not write goes unnoticed.
  if (bridge_core::tasks::to_text(before) != bridge_core::tasks::to_text(bridge.tasks())) {
    throw std::logic_error("the noted change does not turn the tasks before into the tasks after:\n" +
                           bridge_core::tasks::to_text(before) + "\n---\n" +
                           bridge_core::tasks::to_text(bridge.tasks()));
  }
  return out;
}

bw::WireResponse Layer::answer(uint64_t node, bw::WireCommand command, const bridge_core::Bridge::Handed* held) {
  const auto out = call(node, std::move(command), held);
  const auto* response = bridge_core::reply_of(out);
  // By now the request has been handled and its change marked saved; only the reply is lacking.
  if (!response) throw std::logic_error("the bridge asked to wait instead of answering");
  return *response;
}

// The order matters: ready is stamped at T and the clock then moves to T + kSteadyPromptMs.
// Advancing first would leave a prompt of age zero. Attention is not touched.
void Layer::at_prompt(uint64_t node) {
  host.set_ready(node, host.now_ms());
  host.advance(bridge_core::kSteadyPromptMs);
}

// An id also comes back for a task that is held instead of typed, so a test that cares must look
// at its delivery.
std::string Layer::send(uint64_t from, std::string to, std::string prompt, std::optional<bw::TaskContract> contract) {
  const auto response = answer(
      from, bw::WireCommand::SendTask{std::move(to), std::move(prompt), std::nullopt, std::move(contract), {}, {}});
  const auto* sent = response.get_if<bw::WireResponse::TaskSent>();
  if (!sent) throw std::logic_error("send_task refused: " + error_text(response));
  return sent->task.id;
}

std::string error_text(const bw::WireResponse& response) {
  const auto* e = response.get_if<bw::WireResponse::Error>();
  if (!e) return "";
  const std::string code = json::write(e->code);  // "\"not_found\""
  // Strips the JSON quotes: "not_found" with them is 11 characters, and substr(1, 9) leaves
  // not_found.
  return fmt::format("{}: {}", code.substr(1, code.size() - 2), e->message);
}

}  // namespace bridge_core_testing
