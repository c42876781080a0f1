// The jobs that carry one host request and hand its answer back: each is
// one host client call and one reply of the answer or the error (its text,
// or the typed request error where the caller acts on the cause).
#include <algorithm>

#include <fmt/format.h>

#include "diag/logging.h"
#include "korvale-desktop/machines/terminal_hub/hub_inner.h"
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/machines/terminal_hub/worker.h"
#include "platform/json/json.h"

namespace korvale_desktop::machines::terminal_hub {
namespace {

// Replies with the answer, or with the client error's display text.
template <typename T>
void answer(Reply<Outcome<T>>& reply, std::expected<T, ClientError> result) {
  // T is deduced from result alone, because a nested type such as Sender cannot be deduced from.
  // The type of reply then decides between this overload and the next, so a job selects its error
  // form by how its reply is declared.
  if (!result) {
    (void)reply.send(Outcome<T>(std::unexpected(result.error().text())));
  } else {
    (void)reply.send(Outcome<T>(std::move(*result)));
  }
}

// Replies with the answer, or with the client error as a request error.
template <typename T>
void answer(Reply<RequestOutcome<T>>& reply, std::expected<T, ClientError> result) {
  if (!result) {
    (void)reply.send(RequestOutcome<T>(std::unexpected(RequestError::of(result.error()))));
  } else {
    (void)reply.send(RequestOutcome<T>(std::move(*result)));
  }
}

// Takes the call by value so that the visitor can move layer, plan and offer out of it.
Outcome<RelayReply> relay(const HostClient& client, RelayCall call) {
  return std::visit(
      [&](auto& c) -> Outcome<RelayReply> {
        using Call = std::decay_t<decltype(c)>;
        // Shared by the three calls: an error becomes its text, and a value goes through make,
        // which picks the reply alternative.
        auto wrap = [](auto result, auto make) -> Outcome<RelayReply> {
          if (!result) return std::unexpected(result.error().text());
          return make(std::move(*result));
        };
        if constexpr (std::is_same_v<Call, relay_call::Outbox>) {
          return wrap(client.bridge_outbox_within(std::move(c.layer), client.timeout()),
                      [](auto items) { return RelayReply(relay_reply::Items{std::move(items)}); });
        } else if constexpr (std::is_same_v<Call, relay_call::Plan>) {
          return wrap(client.relay_plan(std::move(c.layer), std::move(c.plan)),
                      [](auto stored) { return RelayReply(relay_reply::Stored{stored}); });
        } else {
          // The offer is what remains after the two branches above. The bool is dropped, so an
          // offer that succeeds reports Done whatever its value.
          return wrap(client.askpass_offer(std::move(c.offer)), [](bool) { return RelayReply(relay_reply::Done{}); });
        }
      },
      static_cast<RelayCall::variant&>(call));
}

// Closes the canvas's terminals in every layer and forgets what the hub
// kept of them.
void remove_canvas(const TerminalHub& hub, const HostClient& client, ListedNow& listed_now, job::RemoveCanvas& job) {
  Inner& inner = shared(hub);
  // Asked first, so that a failure returns before the hub has closed or forgotten anything.
  // Success has two forms: a number when the host removed the canvas, or an empty optional when
  // the hub has to do the counting.
  auto removed = client.remove_canvas(job.workspace_id, job.canvas, job.host_id);
  if (!removed) {
    (void)job.reply.send(std::unexpected(removed.error().text()));
    return;
  }
  auto belongs = [&](std::string_view key) { return of_canvas(key, job.workspace_id, job.canvas); };
  std::vector<std::string> keys;
  // Keys are copied out first, because the closing loop hands listed_now on to close; neither map
  // should be walked while that runs.
  inner.views.with([&](auto& views) {
    for (const auto& [key, view] : views) {
      if (belongs(key)) keys.push_back(key);
    }
  });
  for (const auto& [key, info] : listed_now) {
    if (belongs(key)) keys.push_back(key);
  }
  // A terminal can have a view and be listed too. unique drops only neighbouring equals, hence the
  // sort; a key left twice would be counted and closed twice.
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());

  std::uint32_t count = removed->value_or(0);
  // A host's number, say 5, stands as it is. Otherwise each key that was running at connect adds
  // one, so a view opened since then is closed but not counted.
  if (!*removed) {
    for (const auto& key : keys) {
      count += inner.running_at_connect.with([&](auto& running) { return running.contains(key) ? 1u : 0u; });
    }
  }
  for (const auto& key : keys) close(inner, client, listed_now, key);
  // Marks are matched by canvas, not by the collected keys, so a mark whose terminal has neither
  // view nor listing goes too. The reply comes last: whoever gets it finds the hub already
  // cleared.
  inner.marks.with([&](auto& marks) { std::erase_if(marks, [&](const auto& mark) { return belongs(mark.first); }); });
  forget_listed(inner, belongs);
  (void)job.reply.send(std::pair<std::uint32_t, bool>{count, removed->has_value()});
}

}  // namespace

// Receives what serve does not handle itself and runs on the worker's thread, so the next job
// waits until the host has answered. The chain has no final else: a job type without a branch here
// or in serve would be dropped silently.
void serve_request(const TerminalHub& hub, const HostClient& client, ListedNow& listed_now, Job job) {
  Inner& inner = shared(hub);
  std::visit(
      [&](auto& j) {
        using J = std::decay_t<decltype(j)>;
        if constexpr (std::is_same_v<J, job::BridgeSync>) {
          push_and_record(inner, client, std::move(j.topology));
        } else if constexpr (std::is_same_v<J, job::IntentAnswer>) {
          // The id is copied while the outcome is moved, since the warning still needs the id
          // after a failed send.
          if (auto sent = client.expect_ok(host_wire::body::IntentResult{j.id, std::move(j.outcome)}); !sent) {
            diag::warn(kLog, "intent answer not delivered", {{"error", sent.error().text()}, {"id", j.id}});
          }
        } else if constexpr (std::is_same_v<J, job::WorkspaceLoad>) {
          answer(j.reply, client.workspace_load(j.workspace_id));
        } else if constexpr (std::is_same_v<J, job::Relay>) {
          (void)j.reply.send(relay(client, std::move(j.call)));
        } else if constexpr (std::is_same_v<J, job::Journal>) {
          answer(j.reply, client.journal(j.since_ms));
        } else if constexpr (std::is_same_v<J, job::Programs>) {
          answer(j.reply, client.find_programs(std::move(j.names)));
        } else if constexpr (std::is_same_v<J, job::LoginPath>) {
          answer(j.reply, client.login_path());
        } else if constexpr (std::is_same_v<J, job::Browse>) {
          answer(j.reply, client.list_directory(host_wire::directory::List{std::move(j.path), std::move(j.enter)}));
        } else if constexpr (std::is_same_v<J, job::WorkspaceSave>) {
          // An empty base_revision is passed on as such, and the reply's type selects the typed
          // request error.
          answer(j.reply, client.workspace_save(host_wire::workspace::Save{std::move(j.workspace_id),
                                                                           std::move(j.document), j.base_revision}));
        } else if constexpr (std::is_same_v<J, job::Files>) {
          answer(j.reply, client.files(std::move(j.request)));
        } else if constexpr (std::is_same_v<J, job::AuditMirror>) {
          // Sends no reply; a caller that must know when it is done can only queue another job
          // behind it.
          mirror_audit(inner, client, j.host);
        } else if constexpr (std::is_same_v<J, job::RemoveCanvas>) {
          remove_canvas(hub, client, listed_now, j);
        }
        // The control and terminal jobs are the job loop's own.
      },
      static_cast<Job::variant&>(job));
}

// The relay port's error text shows this form, as in "unexpected reply Done".
std::string RelayReply::debug_text() const {
  return std::visit(
      [](const auto& reply) -> std::string {
        using R = std::decay_t<decltype(reply)>;
        if constexpr (std::is_same_v<R, relay_reply::Items>) {
          return fmt::format("Items({})", json::write(reply.items));
        } else if constexpr (std::is_same_v<R, relay_reply::Done>) {
          return "Done";
        } else {
          // Revision 7 gives "Stored(Some(7))", and a plan stored without a revision gives
          // "Stored(None)".
          return reply.revision ? fmt::format("Stored(Some({}))", *reply.revision) : "Stored(None)";
        }
      },
      static_cast<const variant&>(*this));
}

}  // namespace korvale_desktop::machines::terminal_hub
