#include "bridge_net/shared.h"

// Serving one request: the bridge decides, the server saves what the answer
// confirms and then waits when asked to. Every wait has a deadline fixed at
// its start, sleeps with the bridge released, and polls again after each
// wake-up; a stopping server ends it as on its time-out.
namespace bridge_net::server {

namespace bw = bridge_wire;
namespace out = bridge_core::outcome;
using Clock = std::chrono::steady_clock;

namespace {

// Nobody is there to take a task: the wait ends unanswered.
bool gone(const Asker* asker) { return asker && asker->present && !asker->present(); }

}  // namespace

bw::WireResponse Shared::serve_request(const bw::WireRequest& request, Asker* asker) {
  std::unique_lock lock(mutex_);
  const bool asks_next = request.command.kind() == bw::CommandKind::NextTask;
  if (asks_next && gone(asker)) return bw::WireResponse::NextTask{};
  auto outcome = state_.bridge.handle(*state_.host, request);
  // Taken while the bridge is still held: no other asker's hand-out comes between.
  auto handed = state_.bridge.take_handed();
  if (auto settled = settle(); settled.refused) {
    // Only a forwarded request changes the tasks and then waits.
    if (const auto* w = std::get_if<out::WaitReply>(&outcome)) {
      (void)state_.bridge.abandon_reply(w->request_id);
      (void)settle();
    }
    return unsaved_refusal(settled.saved.error());
  }
  if (asker && asks_next) asker->handed = std::move(handed);
  return act(lock, std::move(outcome), asker);
}

bw::WireResponse Shared::take(const bw::WireRequest& request, const bridge_core::Bridge::Handed& handed) {
  std::lock_guard lock(mutex_);
  auto outcome = state_.bridge.handle(*state_.host, request, &handed);
  if (auto settled = settle(); settled.refused) return unsaved_refusal(settled.saved.error());
  // task_taken never waits.
  return std::move(std::get<out::Reply>(outcome).response);
}

void Shared::take_back(const bridge_core::Bridge::Handed& handed, bool written) {
  std::lock_guard lock(mutex_);
  state_.bridge.take_back(handed, written);
  (void)settle();
}

bw::WireResponse Shared::act(std::unique_lock<std::mutex>& lock, bridge_core::Outcome outcome, Asker* asker) {
  auto& bridge = state_.bridge;
  auto& host = *state_.host;
  const auto deadline_of = [](uint64_t ms) { return Clock::now() + std::chrono::milliseconds(ms); };
  const auto over = [&](Clock::time_point deadline) { return stopping() || Clock::now() >= deadline; };

  if (auto* r = std::get_if<out::Reply>(&outcome)) return std::move(r->response);

  if (const auto* w = std::get_if<out::NextTask>(&outcome)) {
    const auto deadline = deadline_of(w->timeout_ms);
    for (;;) {
      // A waiter that went (its tool interrupted, say) takes nothing: the
      // task stays for the recipient's next ask.
      if (gone(asker)) return bw::WireResponse::NextTask{};
      if (auto answer = bridge.poll_next_task(host, w->peer, w->confirms)) {
        auto handed = bridge.take_handed();
        // Not handed out unless that is kept: it stays pending.
        if (auto settled = settle(); settled.refused) return unsaved_refusal(settled.saved.error());
        if (asker) asker->handed = std::move(handed);
        return std::move(*answer);
      }
      if (over(deadline)) return bw::WireResponse::NextTask{};
      // Looked at once a second too, so that a waiter that went leaves its
      // wait place soon, and a task another waiter held and did not take
      // comes within a second of its hold's end.
      sleep(lock, std::min(deadline, Clock::now() + std::chrono::seconds(1)));
    }
  }

  if (const auto* w = std::get_if<out::WaitResult>(&outcome)) {
    const auto deadline = deadline_of(w->timeout_ms);
    bridge.wait_started(w->task_id);
    std::optional<bw::TaskResult> result;
    std::optional<bridge_core::Bridge::WaitNews> news;
    for (;;) {
      // The wait ticks the bridge itself, so deadlines pass even between the owner's ticks.
      if (bridge.tick(host) != 0) (void)settle();
      result = bridge.poll_result(w->peer, w->task_id);
      if (result) {
        (void)settle();
        break;
      }
      // The sender hears at once when the task stops going on, or goes on
      // again: its recipient's status is looked at twice a second.
      news = bridge.wait_news(host, w->task_id);
      if (news || over(deadline)) break;
      sleep(lock, std::min(deadline, Clock::now() + std::chrono::milliseconds(500)));
    }
    bridge.wait_ended(w->task_id);
    bw::WireResponse::TaskResult answer{std::move(result)};
    if (news) {
      answer.notice = std::move(news->line);
      answer.standing = news->standing;
    }
    answer.names = bridge.names_in(answer);
    return answer;
  }

  if (const auto* w = std::get_if<out::WaitIntent>(&outcome)) {
    const auto deadline = deadline_of(w->timeout_ms);
    for (;;) {
      if (auto answer = bridge.poll_intent(w->intent_id)) return std::move(*answer);
      if (over(deadline)) return bridge.abandon_intent(w->intent_id);
      sleep(lock, deadline);
    }
  }

  if (const auto* w = std::get_if<out::WaitReply>(&outcome)) {
    const auto deadline = deadline_of(w->timeout_ms);
    for (;;) {
      if (auto answer = bridge.poll_reply(w->request_id)) return std::move(*answer);
      if (over(deadline)) {
        auto answer = bridge.abandon_reply(w->request_id);
        (void)settle();
        return answer;
      }
      sleep(lock, deadline);
    }
  }

  // Portal calls run without the bridge held: a page may take a minute.
  auto runner = host.portals();
  lock.unlock();
  if (!runner) return no_portals();
  if (auto* p = std::get_if<out::Portal>(&outcome)) return portals_.run(runner, p->portal, p->address, p->op);
  return portals_.close(runner, std::get<out::PortalClose>(outcome).portal);
}

}  // namespace bridge_net::server
