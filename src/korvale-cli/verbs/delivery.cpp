// Handing a task to the bridge so that it is made at most once: patient
// while nothing could be sent, one resend under the same key after a send
// that went unanswered, and a message that says which of these happened.
#include <algorithm>

#include <fmt/format.h>

#include "korvale-cli/verbs/verbs.h"
#include "platform/errors/try.h"

namespace korvale_cli::verbs {
namespace {

using bridge_wire::WireCommand;
using bridge_wire::WireResponse;

std::expected<bridge_wire::TaskDelivery, std::string> deliver_task(Session& session, Tool& tool,
                                                                   std::string_view recipient, std::string prompt,
                                                                   std::optional<bridge_wire::TaskContract> contract,
                                                                   const args::Links& links) {
  WireCommand::SendTask send;
  send.recipient = std::string(recipient);
  send.prompt = std::move(prompt);
  send.idempotency_key = session::idempotency_key(tool.pid, *tool.clock);
  send.contract = std::move(contract);
  send.rework_of = links.rework_of;
  send.replaces = links.replaces;
  const WireCommand command(std::move(send));

  auto answer = TRY(session::retry_once_on_no_answer([&] { return session.request_patiently(command); }));
  const auto* sent = answer.get_if<WireResponse::TaskSent>();
  if (sent == nullptr) return std::unexpected(session::unexpected(answer));
  const bridge_wire::TaskDelivery& task = sent->task;
  if (task.rerouted) tool.notice(fmt::format("{} (task {}).", *task.rerouted, task.id));
  return task;
}

}  // namespace

void tell_hold(const Tool& tool, std::string_view recipient, const bridge_wire::TaskDelivery& task) {
  if (!task.held) return;
  tool.notice(fmt::format("{} cannot take task {} right now: {}. It is queued and goes out when that clears.",
                          recipient, task.id, *task.held));
}

std::optional<std::string> never_typed_in(Session& session, std::string_view recipient,
                                          const bridge_wire::TaskDelivery& task) {
  if (task.state != bridge_wire::TaskState::Pending || task.held) return std::nullopt;
  // Only an agent's terminal gets its tasks typed in; a plain shell takes
  // them with `korvale next`, and a task for another machine waits for the
  // relay.
  auto answer = session.call(WireCommand::Peers{});
  if (!answer) return std::nullopt;
  const auto* list = answer->get_if<WireResponse::Peers>();
  if (list == nullptr) return std::nullopt;
  const auto peer = std::find_if(list->peers.begin(), list->peers.end(),
                                 [&](const bridge_wire::PeerSummary& p) { return p.id == task.recipient; });
  if (peer == list->peers.end() || peer->host || !peer->agent || *peer->agent == "shell") return std::nullopt;
  // A terminal that does not run holds the task until it does: this one
  // runs, and typing the task in failed.
  return fmt::format("{0} never received task {1}: it could not be typed into {0}'s terminal", recipient, task.id);
}

std::expected<bridge_wire::TaskDelivery, std::string> send_task(Session& session, Tool& tool,
                                                                std::string_view recipient, std::string prompt,
                                                                std::optional<bridge_wire::TaskContract> contract,
                                                                const args::Links& links, Held held) {
  if (links.replaces) {
    auto roster = TRY(session.call_patiently(WireCommand::Roster{}));
    const auto* r = roster.get_if<WireResponse::Roster>();
    if (r == nullptr) return std::unexpected(session::unexpected(roster));
    const auto& caps = r->you.capabilities;
    if (std::find(caps.begin(), caps.end(), "task_links") == caps.end()) {
      return std::unexpected(fmt::format(
          "this Korvale cannot replace tasks yet; nothing was sent. Stop the old one with `korvale cancel {}`, then "
          "send the new task without --replaces",
          *links.replaces));
    }
  }
  auto task = deliver_task(session, tool, recipient, std::move(prompt), std::move(contract), links);
  if (!task) return task;
  if (held == Held::Told) tell_hold(tool, recipient, *task);
  if ((links.rework_of || links.replaces) && !task->rework_of && !task->replaces) {
    tool.notice(fmt::format("this Korvale does not keep task links yet; task {} was sent without --rework.", task->id));
  }
  return task;
}

}  // namespace korvale_cli::verbs
