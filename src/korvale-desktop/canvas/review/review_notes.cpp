// Notes that the layer review leaves on the canvas: a merge test's result,
// and a finished review with the read-only agent that goes through it,
// wired to its note so that the findings its brief asks for can go there.
// Both land near the middle of what the user sees and bring the view to
// them.
#include "korvale-desktop/canvas/review/review_notes.h"

#include <fmt/format.h>

#include "app_core/canvas/intents.h"
#include "app_core/review.h"
#include "diag/logging.h"
#include "korvale-desktop/canvas/agents/agent_terminals.h"
#include "korvale-desktop/canvas/agents/attention/prompts.h"
#include "korvale-desktop/canvas/notes/notes.h"
#include "korvale-desktop/crew/launch/installed/installed.h"
#include "layer_review/report/report.h"

namespace korvale_desktop::canvas {
namespace {

namespace cmd = app_core::command;
namespace ctl = app_core::canvas::controller;

constexpr std::string_view kLog = "canvas";

constexpr float kNoteWidth = 360;
constexpr float kNoteHeight = 460;
constexpr float kReviewerWidth = 480;
constexpr float kReviewerHeight = 440;

float zoom_of(const ctl::CanvasController& c) { return c.camera.zoom > 0 ? c.camera.zoom : 1; }

// The middle of the visible part of the canvas, in canvas units.
app_core::Point view_centre(const ctl::CanvasController& c) {
  const float zoom = zoom_of(c);
  return {c.camera.x + c.viewport_size.width / zoom / 2, c.camera.y + c.viewport_size.height / zoom / 2};
}

// Moves the camera so that `point` is in the middle of the view; the zoom
// stays.
void centre_on(ctl::CanvasController& c, app_core::Point point) {
  const float zoom = zoom_of(c);
  c.camera.x = point.x - c.viewport_size.width / zoom / 2;
  c.camera.y = point.y - c.viewport_size.height / zoom / 2;
  c.camera_moved = true;
}

app_core::Point centre_of(const app_core::Rect& r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

}  // namespace

ReviewNotes::ReviewNotes(ReviewNotesDeps deps) : deps_(std::move(deps)) {}

std::expected<model::NodeId, std::string> ReviewNotes::add_node(std::string title, app_core::Rect frame,
                                                                model::NodeKind kind) {
  auto added = deps_.dispatch(cmd::AddNode{std::move(title), frame, kind});
  if (!added.result) return std::unexpected(added.result.error().to_string());
  const auto* node = std::get_if<app_core::ok::NodeAdded>(&*added.result);
  if (!node) return std::unexpected(std::string("That node is no longer on the canvas"));
  return node->id;
}

void ReviewNotes::add_result_note(std::string_view title, std::string text) {
  const app_core::Point middle = view_centre(deps_.controller);
  const app_core::Rect anchor{middle.x - 1, middle.y - 1, 2, 2};
  const std::string free = app_core::review::free_title(document(), model::NodeKind::MarkdownNote, title);
  // Placed at the size it grows to, so that growing covers nothing.
  const float height = deps_.notes.grown_height(text, kNoteWidth, kNoteHeight);
  const app_core::Rect place = app_core::intents::place_near(document(), anchor, kNoteWidth, height);
  auto added = add_node(free, place, model::NodeKind::MarkdownNote);
  if (!added) {
    deps_.show_notice(fmt::format("The merge test's note was not added: {}", added.error()));
    redraw();
    return;
  }
  deps_.notes.grow_note(*added);
  if (auto written = deps_.notes.write_note(*added, std::move(text)); !written) {
    diag::warn(kLog, "merge test note not written", {{"error", written.error()}});
  }
  deps_.notes.load_notes();
  centre_on(deps_.controller, centre_of(place));
  deps_.controller.sync(document());
  redraw();
}

void ReviewNotes::add_review(std::string_view title, std::string_view base, std::string summary,
                             bool lists_other_layers) {
  const auto offered = crew::launch::read_only_presets(deps_.manifests);
  const model::node::AgentPreset preset = app_core::review::reviewer_preset(document(), offered);
  // The reviewer signs in as the canvas's first agent of its program does:
  // where that program is usable only through an account, so is it.
  std::optional<std::string> account;
  for (const auto& node : document().nodes) {
    if (node.kind == model::NodeKind::Terminal && node.agent_preset == preset) {
      account = node.agent_account_id;
      break;
    }
  }
  const app_core::Point middle = view_centre(deps_.controller);
  const app_core::Rect anchor{middle.x - 1, middle.y - 1, 2, 2};
  auto refused = [&](const std::string& why) {
    deps_.show_notice(fmt::format("The review was not added: {}", why));
    deps_.controller.sync(document());
    deps_.agents.sync_terminals();
    redraw();
  };

  const std::string note_title = app_core::review::free_title(document(), model::NodeKind::MarkdownNote, title);
  // Placed at the size it grows to, so that growing covers nothing, and
  // the reviewer beside that.
  const float height = deps_.notes.grown_height(summary, kNoteWidth, kNoteHeight);
  const app_core::Rect note_place = app_core::intents::place_near(document(), anchor, kNoteWidth, height);
  auto note = add_node(note_title, note_place, model::NodeKind::MarkdownNote);
  if (!note) return refused(note.error());

  // The reviewer sits beside the note it reads.
  const app_core::Rect agent_place =
      app_core::intents::place_near(document(), note_place, kReviewerWidth, kReviewerHeight);
  auto agent = add_node(app_core::review::free_title(document(), model::NodeKind::Terminal, "Reviewer"), agent_place,
                        model::NodeKind::Terminal);
  if (!agent) return refused(agent.error());
  for (auto step :
       {app_core::AppCommand{cmd::SetAgentPreset{*agent, preset}},
        app_core::AppCommand{cmd::SetAgentAccount{*agent, account}},
        app_core::AppCommand{cmd::SetAgentOptions{*agent, std::string("Reviewer"), std::nullopt, false, false}},
        app_core::AppCommand{cmd::SetReadOnly{*agent, true}},
        // Wired before its first start, so that the brief's `korvale note
        // append` reaches the note from the first prompt on.
        app_core::AppCommand{cmd::Connect{*agent, *note}}}) {
    if (auto done = deps_.dispatch(std::move(step)); !done.result) {
      return refused(done.result.error().to_string());
    }
  }

  deps_.notes.grow_note(*note);
  if (auto written = deps_.notes.write_note(*note, std::move(summary)); !written) {
    diag::warn(kLog, "review note not written", {{"error", written.error()}});
  }
  // The brief names the note by the title it really got.
  deps_.agents.prompts().queue(*agent, layer_review::report::reviewer_brief(note_title, base, lists_other_layers));

  deps_.notes.load_notes();
  const app_core::Point a = centre_of(note_place);
  const app_core::Point b = centre_of(agent_place);
  centre_on(deps_.controller, {(a.x + b.x) / 2, (a.y + b.y) / 2});
  deps_.controller.sync(document());
  deps_.agents.sync_terminals();
  redraw();
}

}  // namespace korvale_desktop::canvas
