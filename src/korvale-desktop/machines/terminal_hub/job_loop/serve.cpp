// The hub's job loop: jobs one at a time in arrival order, on the worker's
// thread, until one asks to restart or reconnect.
#include "diag/logging.h"
#include "korvale-desktop/machines/terminal_hub/hub_inner.h"
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/machines/terminal_hub/worker.h"

namespace korvale_desktop::machines::terminal_hub {
namespace {

namespace terminal = host_wire::terminal;

void resize(Inner& inner, const HostClient& client, const job::Resize& job) {
  // The id is copied out under the locks, so neither is held during the host call. A missing view
  // and one without a host terminal both give 0, and then nothing is sent.
  const std::uint64_t terminal_id = inner.views.with([&](auto& views) -> std::uint64_t {
    auto it = views.find(job.key);
    return it == views.end() ? 0 : it->second->lock()->terminal_id;
  });
  if (terminal_id != 0) (void)client.terminal(terminal::op::Resize{terminal_id, job.columns, job.rows});
}

// Forgets the terminal everywhere in the hub and ends it on the host when
// it belongs there.
void stop(const TerminalHub& hub, const HostClient& client, ListedNow& listed_now, job::Stop& job) {
  Inner& inner = shared(hub);
  // The id now under the key is sought in the view, then in the listing at hand, then in a fresh
  // one. With only at 7 and 9 found, the stop answers and changes nothing; if none is found, it
  // goes on.
  if (job.only) {
    // Another terminal under the key now than the one that was seen: the
    // stop was not meant for it.
    std::optional<std::uint64_t> now = inner.views.with([&](auto& views) -> std::optional<std::uint64_t> {
      auto it = views.find(job.key);
      if (it == views.end()) return std::nullopt;
      return it->second->lock()->terminal_id;
    });
    if (!now) {
      if (auto it = listed_now.find(job.key); it != listed_now.end()) now = it->second.terminal_id;
    }
    if (!now) {
      if (auto listing = list(client)) {
        if (auto it = listing->find(job.key); it != listing->end() && it->second.status.running()) {
          now = it->second.terminal_id;
        }
      }
    }
    if (now && *now != *job.only) {
      (void)job.done.send(std::monostate{});
      return;
    }
  }
  // The entry is moved out before the erase because its id may be needed below, when the key has
  // no view.
  std::optional<terminal::TerminalInfo> listed_entry;
  if (auto it = listed_now.find(job.key); it != listed_now.end()) {
    listed_entry = std::move(it->second);
    listed_now.erase(it);
  }
  forget_listed(inner, [&](std::string_view key) { return key == job.key; });

  std::optional<std::uint64_t> known;
  // Extracting keeps the view alive after it has left the map, so its own lock is taken without
  // holding the one on views.
  SharedView removed = inner.views.with([&](auto& views) -> SharedView {
    auto node = views.extract(job.key);
    return node ? std::move(node.mapped()) : nullptr;
  });
  if (removed) {
    known = removed->lock()->terminal_id;
    inner.views_by_id.with([&](auto& views) { views.erase(*known); });
  } else if (listed_entry) {
    known = listed_entry->terminal_id;
  }

  // A terminal the hub knows is closed without asking who started it. An id of 0 counts as known
  // too, so it brings no new listing.
  std::optional<std::uint64_t> to_close = known;
  if (!known) {
    auto listing = list(client);
    // The default iterator is only a filler for a failed listing, so listing has to be tested
    // before it is used.
    auto it = listing ? listing->find(job.key) : ListedNow::iterator{};
    if (listing && it != listing->end() && it->second.status.running()) {
      const auto& info = it->second;
      // A host without terminal_agents cannot say who started what, so a running terminal counts
      // as ours. Otherwise a codex from this desktop qualifies, but a shell or another desktop's
      // codex does not.
      const bool ours = !client.has_capability("terminal_agents") ||
                        (info.desktop && *info.desktop == inner.desktop_id && info.agent && *info.agent != "shell");
      if (ours) to_close = info.terminal_id;
    }
  }
  close_terminal(inner, client, job.key, to_close);
  (void)job.done.send(std::monostate{});
}

// No reply at all when the host cannot be asked: the caller counts that as
// something still running.
void any_running(const HostClient& client, job::AnyRunning& job) {
  auto answer = client.terminal(terminal::op::List{});
  if (!answer) return;
  const auto* terminals = std::get_if<terminal::result::Terminals>(&*answer);
  if (!terminals) return;
  std::vector<RunningTerminal> running;
  for (const auto& info : terminals->terminals) {
    // A plain text comparison: the prefix "w:c" would also match "w:c2:1", so a caller who means
    // one canvas has to include the separator.
    if (info.peer_id.starts_with(job.prefix) && info.status.running()) {
      running.push_back({info.terminal_id, info.peer_id, info.agent});
    }
  }
  (void)job.reply.send(std::move(running));
}

void foreground_jobs(Inner& inner, const HostClient& client, job::ForegroundJobs& job) {
  std::map<std::string, bool> held;
  for (const auto& key : job.keys) {
    const std::uint64_t terminal_id = inner.views.with([&](auto& views) -> std::uint64_t {
      auto it = views.find(key);
      return it == views.end() ? 0 : it->second->lock()->terminal_id;
    });
    // Doubt counts as a running job: true stays when the status request fails, and a running
    // terminal whose host does not report foreground_job is true as well.
    bool holds = terminal_id != 0;  // without a host terminal nothing runs
    if (terminal_id != 0) {
      if (auto answer = client.terminal(terminal::op::Status{terminal_id})) {
        if (const auto* status = std::get_if<terminal::result::Status>(&*answer)) {
          holds = status->status.running() && status->foreground_job.value_or(true);
        }
      }
    }
    held[key] = holds;
  }
  (void)job.reply.send(std::move(held));
  // Woken after the reply is sent, so that whoever looks then can find the answer.
  inner.wake();
}

}  // namespace

// Returns a Served when a job ends this connection's turn, and nullopt when the channel yields no
// more jobs. Jobs behind the ending one are not touched here.
std::optional<Served> serve(const TerminalHub& hub, const std::shared_ptr<HostClient>& client, ListedNow& listed_now,
                            JobReceiver& jobs) {
  Inner& inner = shared(hub);
  while (auto next = jobs.recv()) {
    Job& job = *next;
    if (auto* restart = std::get_if<job::Restart>(&job)) return Served{true, restart->force};
    if (std::holds_alternative<job::Lost>(job)) return Served{};
    if (std::holds_alternative<job::TakeOver>(job)) return Served{.take_over = true};
    if (std::holds_alternative<job::Release>(job)) return Served{.release = true};
    // Being here means there is a connection, so there is nothing to retry.
    if (std::holds_alternative<job::Retry>(job)) continue;
    // The service answers after all, so its process is left running; clearing restarting and
    // waking lets the faces see that the restart is over.
    if (auto* end = std::get_if<job::EndService>(&job)) {
      diag::debug(kLog, "the terminal service answers; its end was dropped", {{"pid", end->pid}});
      inner.restarting.store(false);
      inner.wake();
    } else if (auto* create = std::get_if<job::Create>(&job)) {
      ensure(hub, *client, listed_now, std::move(create->details));
    } else if (auto* replace = std::get_if<job::Replace>(&job)) {
      // The key is read before details is moved into ensure, and the old terminal is closed first
      // because the new one takes the same key.
      close(inner, *client, listed_now, replace->details.key);
      ensure(hub, *client, listed_now, std::move(replace->details));
    } else if (auto* closing = std::get_if<job::Close>(&job)) {
      close(inner, *client, listed_now, closing->key);
    } else if (auto* size = std::get_if<job::Resize>(&job)) {
      resize(inner, *client, *size);
    } else if (auto* stopping = std::get_if<job::Stop>(&job)) {
      stop(hub, *client, listed_now, *stopping);
    } else if (auto* running = std::get_if<job::AnyRunning>(&job)) {
      any_running(*client, *running);
    } else if (auto* held = std::get_if<job::ForegroundJobs>(&job)) {
      foreground_jobs(inner, *client, *held);
    } else {
      // The job is moved whole, which is fine as none of the pointers above matched.
      serve_request(hub, *client, listed_now, std::move(job));
    }
  }
  return std::nullopt;
}

}  // namespace korvale_desktop::machines::terminal_hub
