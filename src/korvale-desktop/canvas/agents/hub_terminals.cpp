/*
 * Answers the canvas surface's calls about a node's terminal by looking up the hub that runs it
 * and the peer id it is known by there. Drawing and text calls work on the terminal view under its
 * lock, and keys go out as bytes through the job or the hub. A call that changes the view's model
 * also sets its dirty flag before the lock is released. Nothing about a terminal is kept between
 * calls, so each one looks the view up again and has its own answer for a node without one.
 */
#include "korvale-desktop/canvas/agents/hub_terminals.h"

#include <chrono>

#include <fmt/format.h>

#include "korvale-desktop/canvas/agents/screens/screens.h"
#include "korvale-desktop/canvas/surface/draft_words/draft_words.h"
#include "korvale-desktop/machines/terminal_hub/missing_program.h"
#include "term/input.h"
#include "term/snapshot.h"

namespace korvale_desktop::canvas {

HubTerminals::HubTerminals(std::shared_ptr<AgentTerminals> agents) : agents_(std::move(agents)) {}

node_views::TermFrame HubTerminals::frame(const model::StoredNode& node) {
  // A note counts only while the node has no terminal; once there is one, a leftover note is
  // passed over and the hub's state is drawn.
  if (!agents_->terminal(node.id)) {
    if (auto note = agents_->node_note(node.id)) {
      node_views::TermFrame f;
      f.status = note->text;
      return f;
    }
  }
  return hub_frame(node);
}

node_views::TermFrame HubTerminals::hub_frame(const model::StoredNode& node) {
  node_views::TermFrame f;
  const machines::terminal_hub::Terminals hub = agents_->node_hub(node.id);
  const auto state = hub.state();
  // The checks go from the outside in: link, then view, then process. The two early returns leave
  // a frame with a status and no snapshot.
  if (!state.connected()) {
    f.status = state.failure() ? *state.failure() : std::string("Starting the terminal service…");
    return f;
  }
  const std::string k = agents_->peer_id(node.id);
  auto view = hub.view(k);
  if (!view) {
    f.status = node.draft ? surface::draft_status(agents_->in_shown_layer(), node.host) : std::string("Starting…");
    return f;
  }
  {
    // The lock covers just the snapshot, the gap flag and the exit status; bell and attention are
    // read after this block has released it.
    auto v = (*view)->lock();
    f.snapshot = agents_->screens().snapshot_of(node.id, *v);
    f.history_lost = v->gap;
    if (const auto* done = std::get_if<host_wire::terminal::status::Completed>(&v->status)) {
      f.status = fmt::format("Process exited ({})", done->exit_code);
    } else if (const auto* failed = std::get_if<host_wire::terminal::status::Failed>(&v->status)) {
      // A missing program is named in preference to an exit code, with the hub's service host
      // standing in when the node has no host of its own.
      if (failed->missing_program) {
        f.status = machines::terminal_hub::missing_program_status(*failed->missing_program,
                                                                  node.host ? node.host : hub.service_host());
      } else {
        f.status = failed->exit_code ? fmt::format("Process failed ({})", *failed->exit_code)
                                     : std::string("Process failed (?)");
      }
    }
  }
  const auto rang = agents_->screens().bell_flash(node.id);
  // The flash lasts strictly less than 1500 ms: a bell 1400 ms ago still shows, one 1500 ms ago
  // does not. A bell pending on the hub keeps it lit past that, further down.
  f.bell = rang && std::chrono::steady_clock::now() - *rang < std::chrono::milliseconds(1500);
  if (auto attention = hub.attention(k)) {
    namespace hwa = host_wire::attention;
    f.state = attention->state;
    // The usage limit is tested first, so it wins if both reasons would match.
    if (hwa::reason_after(*attention, hwa::kUsageLimit)) {
      f.stuck = node_views::TermFrame::Stuck::UsageLimit;
    } else if (hwa::reason_after(*attention, hwa::kRetrying)) {
      f.stuck = node_views::TermFrame::Stuck::Retrying;
    }
    f.interrupted = attention->state == hwa::State::Idle && attention->reason == hwa::kInterrupted;
  }
  f.bell = f.bell || hub.bell_pending(k);
  return f;
}

term::Modes HubTerminals::modes(model::NodeId node) { return agents_->node_hub(node).modes(agents_->peer_id(node)); }

bool HubTerminals::send_input(model::NodeId node, std::string bytes) {
  if (!agents_->terminal(node)) {
    // Cut from its host, the node has no view until the link is back: the
    // keys are taken, not sent, and the hub tells the user so once a cut.
    const machines::terminal_hub::Terminals hub = agents_->node_hub(node);
    if (hub.state().connected()) return false;
    hub.send_input(agents_->peer_id(node), std::move(bytes), false);
    return true;
  }
  agents_->send_input(node, std::move(bytes));
  return true;
}

void HubTerminals::focused(std::optional<model::NodeId> node) {
  // The bell is cleared on the hub that runs the terminal, a machine's too.
  if (node) agents_->node_hub(*node).clear_bell(agents_->peer_id(*node));
  // Also runs when no node is given, so the job hears that focus was lost.
  agents_->set_focused_terminal(node);
}

std::optional<std::string> HubTerminals::selection_text(model::NodeId node) {
  auto view = agents_->terminal(node);
  if (!view) return std::nullopt;
  // The lock is a temporary that lives to the end of this statement, so the result is built while
  // the view is still held.
  return (*view)->lock()->model.selection_text();
}

void HubTerminals::clear_selection(model::NodeId node) {
  if (auto view = agents_->terminal(node)) {
    auto v = (*view)->lock();
    v->model.clear_selection();
    v->dirty = true;
  }
}

bool HubTerminals::select(model::NodeId node, surface::SelectMode mode, surface::GridCell cell) {
  auto view = agents_->terminal(node);
  if (!view) return false;
  auto v = (*view)->lock();
  surface::select_at(v->model, mode, cell);
  v->dirty = true;
  return true;
}

bool HubTerminals::wheel(model::NodeId node, int steps, uint16_t row, uint16_t column) {
  const std::string key = agents_->peer_id(node);
  const machines::terminal_hub::Terminals hub = agents_->node_hub(node);
  auto view = hub.view(key);
  if (!view) return false;
  std::string bytes;
  {
    auto v = (*view)->lock();
    const term::Modes m = v->model.modes();
    const int count = steps < 0 ? -steps : steps;
    // Mouse reporting is tested before the alternate screen, so a program that asked for both gets
    // wheel events and no arrow keys.
    if (m.mouse_reporting) {
      if (auto one = term::input::encode_wheel(steps > 0, row, column, m)) {
        for (int i = 0; i < count; ++i) bytes += *one;
      }
    } else if (m.alt_screen) {
      // On the alternate screen the wheel becomes arrow keys: steps of -3 gives count 3 and sends
      // "down" three times.
      term::input::Keystroke k{steps > 0 ? "up" : "down", std::nullopt, {}};
      if (auto one = term::input::encode_key(k, m)) {
        for (int i = 0; i < count; ++i) bytes += *one;
      }
    } else {
      v->model.scroll(steps);
      v->dirty = true;
    }
  }
  // Sent once the lock is released. Bytes are empty after a local scroll or when nothing could be
  // encoded, and the wheel still counts as handled.
  if (!bytes.empty()) hub.send_input(key, std::move(bytes), false);
  return true;
}

std::vector<std::chrono::steady_clock::time_point> HubTerminals::take_key_stamps() {
  return agents_->screens().take_key_stamps();
}

// ---- terminal find

std::optional<std::pair<std::size_t, std::size_t>> HubTerminals::find(model::NodeId node, std::string_view query,
                                                                      bool older, bool restart) {
  auto view = agents_->terminal(node);
  if (!view) return std::nullopt;
  auto v = (*view)->lock();
  // An empty query drops the model's search, so the step starts again from
  // the bottom even for the same text.
  if (restart) v->model.find("", older);
  auto found = v->model.find(query, older);
  v->dirty = true;
  return found;
}

void HubTerminals::end_find(model::NodeId node) {
  if (auto view = agents_->terminal(node)) {
    auto v = (*view)->lock();
    v->model.find("", false);
    // Ending a find also gives up the scroll position, so the next frame shows the bottom.
    v->model.scroll_to_bottom();
    v->dirty = true;
  }
}

}  // namespace korvale_desktop::canvas
