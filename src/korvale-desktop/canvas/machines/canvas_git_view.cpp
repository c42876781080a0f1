// The canvas's side of git sync: the heartbeat step that advances it,
// audits finished runs and keeps the status lines, and the answer to an
// agent's git_sync intent.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "korvale-desktop/canvas/machines/canvas_machines.h"

namespace korvale_desktop::canvas {
namespace {

namespace out = host_wire::canvas::outcome;

constexpr std::string_view kOneMachine = "this canvas is on one machine: there is nothing to sync";

// Wall-clock milliseconds since the Unix epoch at the steady instant `at`
// (0 before the epoch): git sync's times are wall-clock ones, which the
// relay's stamps share.
std::uint64_t wall_ms_at(CanvasMachines::Clock::time_point at) {
  const auto ago = std::chrono::duration_cast<std::chrono::system_clock::duration>(CanvasMachines::Clock::now() - at);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      (std::chrono::system_clock::now() - ago).time_since_epoch());
  return ms.count() > 0 ? static_cast<std::uint64_t>(ms.count()) : 0;
}

void refuse(const machines::terminal_hub::CanvasNews& hub, std::string id, std::string message) {
  hub.answer_intent(out::Refused{std::move(message)}, std::move(id));
}

}  // namespace

void CanvasMachines::git_tick(Clock::time_point now) {
  if (!git_) return;
  git_->tick(machine_hubs(), wall_ms_at(now));
  for (const auto& finished : git_->take_finished()) {
    if (deps_.audit)
      deps_.audit(audit::Action::git_sync(deps_.canvas_key, finished.machine, finished.direction, finished.ok));
  }
  auto lines = git_->lines();
  if (lines == git_lines_) return;
  git_lines_ = std::move(lines);
  if (deps_.redraw) deps_.redraw();
}

void CanvasMachines::git_ask(const machines::terminal_hub::CanvasNews& hub, std::string intent_id,
                             const std::optional<std::string>& machine, const std::optional<std::string>& asking,
                             Clock::time_point now) {
  if (!git_) return refuse(hub, std::move(intent_id), std::string(kOneMachine));
  const auto& machines = git_->machines();
  std::vector<std::string> targets;
  if (machine) {
    if (!machines.contains(*machine)) {
      std::vector<std::string> keys;
      for (const auto& [key, git] : machines) keys.push_back(key);
      return refuse(hub, std::move(intent_id),
                    fmt::format("no machine {} on this canvas; its machines: {}", *machine, fmt::join(keys, ", ")));
    }
    targets.push_back(*machine);
  } else if (asking) {
    targets.push_back(*asking);
  } else {
    for (const auto& [key, git] : machines) targets.push_back(key);
  }
  if (targets.empty()) return refuse(hub, std::move(intent_id), std::string(kOneMachine));

  const std::uint64_t now_ms = wall_ms_at(now);
  machines::git::Asked asked{
      .request_id = std::move(intent_id), .waits = {}, .lines = {}, .hub = hub, .asked_at_ms = now_ms};
  std::vector<std::string> not_started;
  git_->stamps().with([&](app_core::git_sync::Stamps& stamps) {
    for (const auto& target : targets) {
      if (const auto started = stamps.sync_now(target, now_ms)) {
        asked.waits.emplace_back(target, *started);
      } else {
        not_started.push_back(target);
      }
    }
  });
  // The off texts take the checks' lock, never held with the stamps'.
  for (const auto& target : not_started) {
    asked.lines.push_back(git_->off(target).value_or(
        fmt::format("{}: still checking its repository; try again in a moment", target)));
  }
  git_->ask(std::move(asked));
  git_->answer_asked(now_ms);
}

void CanvasMachines::apply_intents() {
  const auto& home = deps_.home;
  for (const auto& [key, slot] : slots_) {
    // A machine served by the home hub has its requests taken with the
    // home ones.
    if (!slot.hub || slot.hub->id() == home.id()) continue;
    for (auto& request : slot.hub->take_intents(deps_.canvas_key)) {
      if (const auto* sync = std::get_if<host_wire::canvas::intent::GitSync>(&request.intent)) {
        git_ask(*slot.hub, request.id, sync->machine, key);
        continue;
      }
      refuse(*slot.hub, request.id,
             fmt::format("agents on {} can't change the canvas yet: ask an Orchestrator on the home machine", key));
    }
  }
}

}  // namespace korvale_desktop::canvas
