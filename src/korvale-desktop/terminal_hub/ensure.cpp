// A terminal for a canvas node: adopted when the host already runs one for
// the node, created otherwise; either way with its view attached to the
// terminal's output and brought to the node's size. A terminal the host
// could not start still gets a view, which shows why.
#include "diag/logging.h"
#include "korvale-desktop/terminal_hub/worker.h"
#include "platform/sys/time.h"

namespace korvale_desktop::terminal_hub {
namespace {

namespace terminal = host_wire::terminal;

// Builds the host's create request from the spec. The node's key becomes the peer id, by which a
// later listing finds this terminal again. A spec without a program asks for the login shell.
terminal::op::Create create_operation(const TermSpec& spec, std::optional<std::string> agent) {
  terminal::op::Create create;
  create.peer_id = spec.key;
  if (spec.program) {
    create.program = terminal::program::Command{spec.program->first, spec.program->second};
  } else {
    create.program = terminal::program::LoginShell{};
  }
  create.cwd = spec.cwd;
  for (const auto& [name, value] : spec.env) create.env.push_back({name, value});
  create.env_remove = spec.env_remove;
  create.columns = spec.columns;
  create.rows = spec.rows;
  create.agent = std::move(agent);
  return create;
}

std::string debug_of(const std::expected<terminal::TerminalOperationResult, ClientError>& outcome) {
  if (!outcome) return outcome.error().debug_text();
  return host_wire::FrameBody(host_wire::body::TerminalOperationResult{*outcome}).debug_text();
}

}  // namespace

// Does nothing for a key that already has a view. That includes the view of a failed start, so a
// failure isn't retried while its view stays in the map.
void ensure(const TerminalHub& hub, const HostClient& client, const ListedNow& listed_now, TermSpec spec) {
  Inner& inner = hub.shared();
  if (inner.views.with([&](auto& views) { return views.contains(spec.key); })) return;

  terminal::TerminalStatus status = terminal::status::Running{};
  std::uint64_t terminal_id = 0;
  std::uint16_t columns = spec.columns;
  std::uint16_t rows = spec.rows;
  // An adopted terminal keeps the host's status, id and size for now; the requested size is
  // compared with them at the end.
  if (auto listed = listed_now.find(spec.key); listed != listed_now.end()) {
    status = listed->second.status;
    terminal_id = listed->second.terminal_id;
    columns = listed->second.columns;
    rows = listed->second.rows;
  } else {
    // A node with no mark, or marked "shell", is created without an agent; any other mark is
    // passed on as the agent.
    std::optional<std::string> agent = inner.marks.with([&](auto& marks) -> std::optional<std::string> {
      auto it = marks.find(spec.key);
      if (it == marks.end() || it->second == "shell") return std::nullopt;
      return it->second;
    });
    auto outcome = client.terminal(create_operation(spec, std::move(agent)));
    // A reply of another kind than Created counts as a failure too, just like a client error.
    const auto* created = outcome ? std::get_if<terminal::result::Created>(&*outcome) : nullptr;
    if (created == nullptr) {
      diag::error(kLog, "could not create terminal", {{"peer", spec.key}, {"result", debug_of(outcome)}});
      inner.marks.with([&](auto& marks) { marks.erase(spec.key); });
      const std::string why = outcome ? "unexpected reply " + debug_of(outcome) : outcome.error().text();
      // The failed view carries terminal id 0, for which the input thread sends nothing, and it
      // isn't entered in views_by_id.
      auto failed = make_view(terminal::status::Failed{std::nullopt}, 0, spec.columns, spec.rows);
      (void)failed->lock()->model.advance("Korvale could not start this terminal: " + why + "\r\n");
      inner.views.with([&](auto& views) { views.insert_or_assign(spec.key, std::move(failed)); });
      inner.wake();
      return;
    }
    terminal_id = created->terminal_id;
    inner.launched.with([&](auto& launched) { launched.push_back(spec.key); });
    const std::uint64_t now = sys::now_ms();
    inner.launched_at.with([&](auto& at) { at.insert_or_assign(spec.key, now); });
  }

  auto view = make_view(std::move(status), terminal_id, columns, rows);
  {
    const auto focused = inner.focused.copy();
    view->lock()->focused = focused && *focused == spec.key;
  }
  // Both maps are filled before the attach, because read_records drops output whose terminal id
  // has no view yet.
  inner.views_by_id.with([&](auto& views) { views.insert_or_assign(terminal_id, view); });
  inner.views.with([&](auto& views) { views.insert_or_assign(spec.key, view); });

  // A failed attach is only logged: the view stays, and the resize below is still tried.
  if (auto attached = client.terminal(terminal::op::Attach{terminal_id, std::nullopt}); !attached) {
    diag::error(kLog, "attach failed", {{"error", attached.error().text()}, {"terminal_id", terminal_id}});
  }

  // Only an adopted terminal can differ here. One listed at 80x24 for a spec of 120x40 has its
  // view resized first, under the view's lock, and the host is told after that lock is released.
  if (spec.columns != columns || spec.rows != rows) {
    {
      auto v = view->lock();
      v->columns = spec.columns;
      v->rows = spec.rows;
      v->model.resize(spec.columns, spec.rows);
    }
    (void)client.terminal(terminal::op::Resize{terminal_id, spec.columns, spec.rows});
  }
  inner.wake();
}

}  // namespace korvale_desktop::terminal_hub
