// Deleting the selection: it asks first when it would stop running
// terminals or lose the unsaved edits of a note or project file, and an
// undo that brings back a terminal whose program it stopped says that only
// a new shell comes with it.
#include "korvale-desktop/canvas/pending/delete.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "diag/logging.h"
#include "korvale-desktop/canvas/agents/agent_terminals.h"
#include "korvale-desktop/canvas/notes/notes.h"
#include "korvale-desktop/canvas/pending/pending_actions.h"

namespace korvale_desktop::canvas {
namespace {

namespace ctl = app_core::canvas::controller;
using model::NodeId;

constexpr std::string_view kLog = "canvas";

// The node ids the commands remove.
std::vector<NodeId> removed_by(const std::vector<app_core::AppCommand>& commands) {
  // Ids keep the order of the commands, and commands of other kinds add nothing.
  std::vector<NodeId> ids;
  for (const auto& command : commands) {
    if (const auto* deleting = std::get_if<app_core::command::DeleteNodes>(&command)) {
      ids.insert(ids.end(), deleting->ids.begin(), deleting->ids.end());
    }
  }
  return ids;
}

// Takes both phrases whole because the plural can fall in the middle, as in "note with unsaved
// edits" and "notes with unsaved edits".
std::string counted(size_t n, std::string_view one, std::string_view many) {
  return n == 1 ? fmt::format("1 {}", one) : fmt::format("{} {}", n, many);
}

}  // namespace

// Kinds with a count of zero are left out. At least one must be above zero, or the question would
// name nothing; request_delete applies its commands without asking in that case.
std::string delete_question(const LostWork& lost) {
  std::vector<std::string> parts;
  if (lost.terminals > 0) parts.push_back(counted(lost.terminals, "running terminal", "running terminals"));
  if (lost.notes > 0) parts.push_back(counted(lost.notes, "note with unsaved edits", "notes with unsaved edits"));
  if (lost.files > 0) parts.push_back(counted(lost.files, "file with unsaved edits", "files with unsaved edits"));
  std::string what;
  for (size_t i = 0; i < parts.size(); ++i) {
    // Only the last part is joined with " and ": three parts read "a, b and c", two read "a and
    // b".
    if (i > 0) what += i + 1 == parts.size() ? " and " : ", ";
    what += parts[i];
  }
  return fmt::format("Delete {}?", what);
}

// Relies on the same precondition: with no terminals it speaks of unsaved edits without checking
// that there are any.
std::string delete_detail(const LostWork& lost) {
  const bool edits = lost.notes + lost.files > 0;
  if (lost.terminals == 0) return "Their unsaved edits will be lost. This cannot be undone.";
  if (!edits) return "Their processes will be stopped. This cannot be undone.";
  return "Their processes will be stopped and their unsaved edits lost. This cannot be undone.";
}

void PendingActions::request_delete() {
  // A new request replaces a question still open; what it held never runs.
  question_.reset();
  // The commands are worked out now and either applied below or stored in the question, so
  // accepting deletes what was selected at this moment, even if the selection changes meanwhile.
  auto commands = deps_.controller.action(document(), ctl::action::DeleteSelection{});
  if (commands.empty()) return;
  LostWork lost;
  std::vector<NodeId> stops;
  for (const NodeId id : removed_by(commands)) {
    const auto* node = document().find_node(id);
    if (node == nullptr) continue;
    // A terminal that isn't running matches no branch and counts as no loss, like a saved note or
    // file.
    if (node->kind == model::NodeKind::Terminal && deps_.agents.running(id)) {
      ++lost.terminals;
      // These ids travel with the question so that accepting can note the titles of the terminals
      // it stops, which tell_restored needs later.
      stops.push_back(id);
    } else if (deps_.notes.unsaved(id) && node->kind == model::NodeKind::MarkdownNote) {
      ++lost.notes;
    } else if (deps_.notes.unsaved(id) && node->kind == model::NodeKind::ProjectFile) {
      ++lost.files;
    }
  }
  if (lost.terminals + lost.notes + lost.files == 0) {
    deps_.apply(std::move(commands));
    return;
  }
  diag::info(kLog, "delete asks first", {{"terminals", lost.terminals}, {"notes", lost.notes}, {"files", lost.files}});
  ask(Pending{.title = delete_question(lost),
              .detail = delete_detail(lost),
              .accept_label = "Delete",
              .action = pending_action::DeleteNodes{std::move(commands), std::move(stops)}});
}

// Must run after the undo has changed the document, since it recognises a restored terminal by its
// id being there again. Returns nothing when no stopped terminal came back.
std::optional<std::string> PendingActions::tell_restored() {
  std::vector<std::string> back;
  for (auto it = stopped_jobs_.begin(); it != stopped_jobs_.end();) {
    if (document().find_node(it->first)) {
      back.push_back(it->second);
      // Taking the entry out means each return is told once. erase gives the next iterator, so
      // only the other branch advances.
      it = stopped_jobs_.erase(it);
    } else {
      ++it;
    }
  }
  if (back.empty()) return std::nullopt;
  // Several titles are joined by commas, as in "A, B are back with new shells".
  const std::string text =
      back.size() == 1
          ? fmt::format("{} is back with a new shell: the program that ran in it was stopped and is not brought back.",
                        back[0])
          : fmt::format(
                "{} are back with new shells: the programs that ran in them were stopped and are not brought "
                "back.",
                fmt::join(back, ", "));
  diag::info(kLog, "terminal restored without its job", {{"notice", text}});
  deps_.set_notice(text);
  return text;
}

}  // namespace korvale_desktop::canvas
