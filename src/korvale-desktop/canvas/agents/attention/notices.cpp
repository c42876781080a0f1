// Attention notices and their cue for changes of terminals the user cannot
// see now.
#include "korvale-desktop/canvas/agents/attention/notices.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diag/logging.h"

namespace korvale_desktop::canvas::agents::attention {
namespace {

namespace wire = host_wire::attention;

constexpr std::string_view kLog = "canvas";

// The text views string literals, which live as long as the program; tell() copies it into each
// notice.
struct Told {
  std::string_view text;
  Cue cue;
};

// Nothing comes back for states that are no news to the user, though tell() still records them as
// seen.
std::optional<Told> told(const wire::Status& status) {
  switch (status.state) {
    case wire::State::TurnDone:
      return Told{"The agent finished its turn.", Cue::Done};
    case wire::State::NeedsInput:
      // A usage limit arrives as NeedsInput too, so it is tested before the general text is
      // returned.
      if (wire::reason_after(status, wire::kUsageLimit)) {
        return Told{"The agent is at a usage limit: put it on another account, or wait.", Cue::NeedsYou};
      }
      return Told{"The session is waiting for input.", Cue::NeedsYou};
    case wire::State::NeedsApproval:
      return Told{"The session needs approval.", Cue::NeedsYou};
    case wire::State::Exited:
      return Told{"The process completed successfully.", Cue::Done};
    case wire::State::Failed:
      return Told{"The process failed.", Cue::Problem};
    case wire::State::Disconnected:
      return Told{"The connection to this session's machine ended.", Cue::Problem};
    case wire::State::Starting:
    case wire::State::Running:
    case wire::State::Idle:
      break;
  }
  return std::nullopt;
}

}  // namespace

// Both are kept as references and must outlive this object.
Notices::Notices(const nodes::AgentsDeps& deps, const nodes::TerminalNodes& nodes) : deps_(deps), nodes_(nodes) {}

void Notices::tell() {
  // Attention notices: changes of terminals the user cannot see now.
  const auto& camera = deps_.controller.camera;
  const auto area = deps_.controller.viewport_size;
  std::vector<Notice> notices;
  std::optional<Cue> cue;
  // The enumerators' numeric order is the ranking, so reordering Cue changes which sound wins.
  auto stronger = [&](Cue c) {
    if (!cue || static_cast<int>(c) > static_cast<int>(*cue)) cue = c;
  };
  for (const auto& node : nodes_.document().nodes) {
    if (node.kind != model::NodeKind::Terminal) continue;
    // Canvas to screen: with node.x 100, camera.x 40, zoom 2 and origin 10, left is (100 - 40) * 2
    // + 10 = 130. Edges that merely touch the viewport count as in view.
    const float left = (node.x - camera.x) * camera.zoom + camera.screen_origin.x;
    const float top = (node.y - camera.y) * camera.zoom + camera.screen_origin.y;
    const bool meets = left <= camera.screen_origin.x + area.width && top <= camera.screen_origin.y + area.height &&
                       left + node.width * camera.zoom >= camera.screen_origin.x &&
                       top + node.height * camera.zoom >= camera.screen_origin.y;
    const bool hidden = !deps_.window_active || !meets;
    const std::string key = nodes_.peer_id(node.id);
    // Asked of the hub that runs it: a machine's terminal rings there.
    const machines::terminal_hub::Terminals hub = nodes_.node_hub(node.id);

    if (auto status = hub.attention(key)) {
      const Seen now{status->state, status->since_ms};
      auto last = last_attention_.find(node.id);
      // A first sight is recorded silently, so a turn that was already done is not announced.
      if (last == last_attention_.end()) {
        last_attention_.emplace(node.id, now);
      } else if (last->second.first != now.first) {
        const Seen replaced = std::exchange(last->second, now);
        auto prior = prior_attention_.find(node.id);
        std::optional<Seen> before_that;
        // Read before the next line overwrites it. After TurnDone at 5 and Running at 6, TurnDone
        // at 5 again equals the state before last and stays quiet; TurnDone at 9 is told.
        if (prior != prior_attention_.end()) before_that = prior->second;
        prior_attention_[node.id] = replaced;
        const bool back_again = before_that && *before_that == now;
        // The history above is updated for visible terminals too, so a change the user saw is not
        // told once the node leaves the view.
        if (hidden && !back_again) {
          if (auto t = told(*status)) {
            notices.push_back(Notice{node.title, std::string(t->text)});
            stronger(t->cue);
          }
        }
      } else {
        last->second = now;
      }
    }

    if (hub.bell_pending(key)) {
      // The insert must come first in the condition: it marks a bell as noticed even in view, and
      // keeps a pending one from being told on each pass.
      if (noticed_bells_.insert(node.id).second && hidden) {
        notices.push_back(Notice{node.title, "The terminal bell rang."});
        stronger(Cue::NeedsYou);
      }
    } else {
      // Once the bell is no longer pending, the mark goes, and the next ring is told again.
      noticed_bells_.erase(node.id);
    }
  }
  for (const auto& notice : notices) {
    if (deps_.notify) {
      deps_.notify(notice);
    } else {
      diag::info(kLog, "attention notice", {{"title", notice.title}, {"text", notice.text}});
    }
  }
  if (cue && deps_.cue) deps_.cue(*cue);
}

}  // namespace korvale_desktop::canvas::agents::attention
