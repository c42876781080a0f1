/*
 * Runs canvas commands on a session and shows the canvas's terminals from a hub. After commands
 * the controller is synced to the document; terminal calls reach the hub under a key made of the
 * peer prefix and the node id. Paint frames reuse a snapshot per node until the terminal's dirty
 * flag is set, so each method here that changes a model also sets that flag under the view's lock.
 * Without a hub the calls fall back to a status text, default modes, false or nothing.
 */
#include "korvale-desktop/canvas_input/hub_port.h"

#include <chrono>

#include <fmt/format.h>

#include "term/input.h"
#include "term/snapshot.h"

namespace korvale_desktop::canvas_input {

namespace ctl = app_core::canvas::controller;

// A failure does not stop the rest: if the second of three commands fails, the third is still
// dispatched and the second's text is returned.
std::optional<std::string> dispatch_all(app_core::WorkspaceSession& session, ctl::CanvasController& controller,
                                        std::vector<app_core::AppCommand> commands) {
  std::optional<std::string> first_error;
  for (auto& command : commands) {
    auto done = session.dispatch(std::move(command));
    if (!done.result && !first_error) first_error = done.result.error().to_string();
  }
  // Runs after failures too, since other commands in the list may have changed the document.
  controller.sync(session.core.document());
  return first_error;
}

HubPort::HubPort(app_core::WorkspaceSession& session, ctl::CanvasController& controller,
                 const terminal_hub::TerminalHub* hub, std::string peer_prefix, std::string display_name,
                 ui_tokens::Palette palette)
    : session_(&session),
      controller_(&controller),
      name_(std::move(display_name)),
      palette_(palette),
      terms_(hub, std::move(peer_prefix)) {}

std::string HubTerminals::key(model::NodeId node) const { return model::ids::peer_id(prefix_, node); }

std::optional<std::string> HubPort::apply(std::vector<app_core::AppCommand> commands) {
  return dispatch_all(*session_, *controller_, std::move(commands));
}

// Runs the controller's delete commands at once. No question is put up, and pending() keeps its
// default of none.
void HubPort::request_delete() {
  apply(controller_->action(session_->core.document(), ctl::action::DeleteSelection{}));
}

// Checks for a hub, a connection and a view in turn; the first one missing returns a status text
// and no snapshot.
node_views::TermFrame HubTerminals::frame(const model::StoredNode& node) {
  node_views::TermFrame f;
  if (hub_ == nullptr) {
    f.status = "Starting the terminal service…";
    return f;
  }
  const auto state = hub_->state();
  if (!state.connected()) {
    f.status = state.failure() ? *state.failure() : std::string("Starting the terminal service…");
    return f;
  }
  const std::string k = key(node.id);
  auto view = hub_->view(k);
  if (!view) {
    f.status = node.draft ? "Draft in this layer · right-click → Start to run it here" : "Starting…";
    // Forgets the old screen, so a later view for this node gets a fresh snapshot even if it is
    // not marked dirty.
    snapshots_.erase(node.id);
    return f;
  }
  {
    // Held while the model is copied and the flag reset, so no change can slip in between;
    // released before the hub is asked again below.
    auto v = (*view)->lock();
    auto& shot = snapshots_[node.id];
    if (v->dirty || !shot) {
      // A new object each time, because earlier frames may still share the previous snapshot.
      auto fresh = std::make_shared<term::snapshot::Snapshot>();
      v->model.snapshot(*fresh);
      v->dirty = false;
      shot = std::move(fresh);
    }
    f.snapshot = shot;
    f.history_lost = v->gap;
    if (const auto* done = std::get_if<host_wire::terminal::status::Completed>(&v->status)) {
      f.status = fmt::format("Process exited ({})", done->exit_code);
    } else if (const auto* failed = std::get_if<host_wire::terminal::status::Failed>(&v->status)) {
      f.status = failed->exit_code ? fmt::format("Process failed ({})", *failed->exit_code)
                                   : std::string("Process failed (?)");
    }
    // A bell rung 1000 ms ago still shows and one rung 1500 ms ago does not, unless the hub
    // reports it as pending below.
    f.bell = v->bell_at && std::chrono::steady_clock::now() - *v->bell_at < std::chrono::milliseconds(1500);
  }
  if (auto attention = hub_->attention(k)) f.state = attention->state;
  f.bell = f.bell || hub_->bell_pending(k);
  return f;
}

term::Modes HubTerminals::modes(model::NodeId node) const { return hub_ ? hub_->modes(key(node)) : term::Modes{}; }

bool HubTerminals::send_input(model::NodeId node, std::string bytes) const {
  if (hub_ == nullptr || !hub_->view(key(node))) return false;
  hub_->send_input(key(node), std::move(bytes), false);
  return true;
}

void HubTerminals::focused(std::optional<model::NodeId> node) const {
  if (hub_ == nullptr) return;
  if (node) hub_->clear_bell(key(*node));
  hub_->set_focused(node ? std::optional<std::string>(key(*node)) : std::nullopt);
}

std::optional<std::string> HubTerminals::selection_text(model::NodeId node) const {
  if (hub_ == nullptr) return std::nullopt;
  auto view = hub_->view(key(node));
  if (!view) return std::nullopt;
  return (*view)->lock()->model.selection_text();
}

void HubTerminals::clear_selection(model::NodeId node) const {
  if (hub_ == nullptr) return;
  if (auto view = hub_->view(key(node))) {
    auto v = (*view)->lock();
    v->model.clear_selection();
    // Without this, frame() would keep handing out the snapshot that still shows the selection.
    v->dirty = true;
  }
}

bool HubTerminals::select(model::NodeId node, SelectMode mode, GridCell cell) const {
  if (hub_ == nullptr) return false;
  auto view = hub_->view(key(node));
  if (!view) return false;
  auto v = (*view)->lock();
  select_at(v->model, mode, cell);
  v->dirty = true;
  return true;
}

// A program with mouse reporting gets wheel reports, one on the alternate screen gets arrow keys,
// and otherwise the model itself scrolls. For example, -3 steps on the alternate screen without
// mouse reporting sends Down three times.
bool HubTerminals::wheel(model::NodeId node, int steps, uint16_t row, uint16_t column) const {
  if (hub_ == nullptr) return false;
  auto view = hub_->view(key(node));
  if (!view) return false;
  std::string bytes;
  {
    auto v = (*view)->lock();
    const term::Modes m = v->model.modes();
    const int count = steps < 0 ? -steps : steps;
    if (m.mouse_reporting) {
      if (auto one = term::input::encode_wheel(steps > 0, row, column, m)) {
        for (int i = 0; i < count; ++i) bytes += *one;
      }
    } else if (m.alt_screen) {
      term::input::Keystroke k{steps > 0 ? "up" : "down", std::nullopt, {}};
      if (auto one = term::input::encode_key(k, m)) {
        for (int i = 0; i < count; ++i) bytes += *one;
      }
    } else {
      v->model.scroll(steps);
      v->dirty = true;
    }
  }
  // Sent once the view's lock is released. Plain scrolling and zero steps leave nothing to send.
  if (!bytes.empty()) hub_->send_input(key(node), std::move(bytes), false);
  return true;
}

}  // namespace korvale_desktop::canvas_input
