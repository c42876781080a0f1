// A terminal for a canvas node: adopted when the host already runs one for
// the node, created otherwise (never for a spec that only adopts); either
// way with its view attached to the terminal's output and brought to the
// node's size. A terminal the host could not start, or that was to be
// adopted and is gone, still gets a view, which shows why.
#include "diag/logging.h"
#include "host_client/host_client.h"
#include "korvale-desktop/machines/terminal_hub/hub_inner.h"
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/machines/terminal_hub/missing_program.h"
#include "korvale-desktop/machines/terminal_hub/worker.h"
#include "platform/sys/time.h"

namespace korvale_desktop::machines::terminal_hub {
namespace {

namespace terminal = host_wire::terminal;

constexpr std::string_view kLostWithService =
    "This machine's terminal service was restarted: what ran here and its output are gone.\r\n";

terminal::op::Create create_operation(const TermSpec& details, std::optional<std::string> agent) {
  terminal::op::Create create;
  create.peer_id = details.key;
  if (details.program) {
    create.program = terminal::program::Command{details.program->first, details.program->second};
  } else {
    create.program = terminal::program::LoginShell{};
  }
  create.cwd = details.cwd;
  for (const auto& [name, value] : details.env) create.env.push_back({name, value});
  create.env_remove = details.env_remove;
  create.columns = details.columns;
  create.rows = details.rows;
  create.agent = std::move(agent);
  return create;
}

std::string debug_of(const std::expected<terminal::TerminalOperationResult, ClientError>& outcome) {
  if (!outcome) return outcome.error().debug_text();
  return host_wire::FrameBody(host_wire::body::TerminalOperationResult{*outcome}).debug_text();
}

}  // namespace

void ensure(const TerminalHub& hub, const HostClient& client, const ListedNow& listed_now, TermSpec details) {
  Inner& inner = shared(hub);
  if (inner.views.with([&](auto& views) { return views.contains(details.key); })) return;

  terminal::TerminalStatus status = terminal::status::Running{};
  std::uint64_t terminal_id = 0;
  std::uint16_t columns = details.columns;
  std::uint16_t rows = details.rows;
  if (auto listed = listed_now.find(details.key); listed != listed_now.end()) {
    status = listed->second.status;
    terminal_id = listed->second.terminal_id;
    columns = listed->second.columns;
    rows = listed->second.rows;
  } else if (details.adopt_only) {
    // Listed when the canvas looked, gone now: nothing of the node's own
    // launch is at hand here, so the node says so and can be restarted.
    diag::warn(kLog, "terminal to take over no longer runs", {{"peer", details.key}});
    inner.marks.with([&](auto& marks) { marks.erase(details.key); });
    auto gone = make_view(terminal::status::Failed{std::nullopt}, 0, details.columns, details.rows);
    (void)gone->lock()->model.advance("This terminal no longer runs on the host; restart it to start it again.\r\n");
    inner.views.with([&](auto& views) { views.insert_or_assign(details.key, std::move(gone)); });
    inner.wake();
    return;
  } else {
    std::optional<std::string> agent = inner.marks.with([&](auto& marks) -> std::optional<std::string> {
      auto it = marks.find(details.key);
      if (it == marks.end() || it->second == "shell") return std::nullopt;
      return it->second;
    });
    auto outcome = client.terminal(create_operation(details, std::move(agent)));
    const auto* created = outcome ? std::get_if<terminal::result::Created>(&*outcome) : nullptr;
    if (created == nullptr) {
      diag::error(kLog, "could not create terminal", {{"peer", details.key}, {"result", debug_of(outcome)}});
      inner.marks.with([&](auto& marks) { marks.erase(details.key); });
      // A program the machine lacks is said in words: which, where, what to do.
      const std::optional<std::string> missing =
          outcome || !outcome.error().host_error() ? std::nullopt : outcome.error().host_error()->missing_program;
      const std::string why =
          missing ? missing_program_words(*missing, hub.service_host())
                  : "Korvale could not start this terminal: " +
                        (outcome ? "unexpected reply " + debug_of(outcome) : outcome.error().text());
      if (missing) {
        diag::warn(kLog, "terminal not started: its program is missing there",
                   {{"peer", details.key}, {"program", *missing}, {"host", hub.service_host().value_or("")}});
      }
      auto failed = make_view(terminal::status::Failed{std::nullopt, missing}, 0, details.columns, details.rows);
      (void)failed->lock()->model.advance(why + "\r\n");
      inner.views.with([&](auto& views) { views.insert_or_assign(details.key, std::move(failed)); });
      inner.wake();
      return;
    }
    terminal_id = created->terminal_id;
    inner.launched.with([&](auto& launched) { launched.push_back(details.key); });
    const std::uint64_t now = sys::now_ms();
    inner.launched_at.with([&](auto& at) { at.insert_or_assign(details.key, now); });
  }

  // Started afresh after its machine's service was restarted: the node
  // says what it lost before the new program's output.
  const bool lost = inner.ran_before.with([&](auto& ran) { return ran.erase(details.key) > 0; }) &&
                    !listed_now.contains(details.key) && !inner.listing_failed.load();
  auto view = make_view(std::move(status), terminal_id, columns, rows);
  {
    const auto focused = inner.focused.copy();
    auto v = view->lock();
    if (lost) (void)v->model.advance(std::string(kLostWithService));
    v->focused = focused && *focused == details.key;
    v->replaying = true;
  }
  inner.views_by_id.with([&](auto& views) { views.insert_or_assign(terminal_id, view); });
  inner.views.with([&](auto& views) { views.insert_or_assign(details.key, view); });

  // The replay reaches the records reader ahead of this answer; the answer
  // says where it ends.
  auto attached = client.terminal(terminal::op::Attach{terminal_id, std::nullopt});
  if (!attached) {
    diag::error(kLog, "attach failed", {{"error", attached.error().text()}, {"terminal_id", terminal_id}});
  }
  {
    const auto* answer = attached ? std::get_if<terminal::result::Attached>(&*attached) : nullptr;
    auto v = view->lock();
    if (answer == nullptr || v->applied_through >= answer->last_sequence) {
      v->replaying = false;
    } else {
      v->replay_through = answer->last_sequence;
    }
  }

  // Only the host is asked: its size change comes back after the replay, in
  // the order of the stream, and the model follows it there.
  if (details.columns != columns || details.rows != rows) {
    (void)client.terminal(terminal::op::Resize{terminal_id, details.columns, details.rows});
  }
  inner.wake();
}

}  // namespace korvale_desktop::machines::terminal_hub
