/*
 * Runs the prompt composer of one canvas view, from opening through editing to sending or closing.
 * open fills composer_ with targets and the first target's draft; edited rebuilds the mention list
 * from the field's text, and list_key and take_mention act on that list. send and close empty
 * composer_ and write drafts back as commands to the view. While composer_ is empty, the editing
 * calls return without effect. The project's files are listed on another thread and picked up by a
 * later edited or wait_for_files.
 */
#include "korvale-desktop/canvas/composer/view_composer.h"

#include <algorithm>
#include <chrono>
#include <ranges>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "files/note_file.h"
#include "files/project.h"
#include "korvale-desktop/canvas/agents/agent_terminals.h"
#include "platform/text/utf8.h"

namespace korvale_desktop::canvas::composer {
namespace {

namespace surface = surface;

// The note source used when the constructor gets none. A missing or relative path, a failed read
// and an empty revision all count as no text.
std::optional<std::string> file_note_text(const model::StoredNode& node) {
  if (!node.note_path || !std::filesystem::path(*node.note_path).is_absolute()) return std::nullopt;
  auto note = files::note_file::read(*node.note_path);
  if (!note || note->revision.empty()) return std::nullopt;
  return std::move(note->content);
}

std::string names_of(const model::WorkspaceDocument& doc, const std::vector<model::NodeId>& ids) {
  std::vector<std::string_view> names;
  for (auto id : ids) {
    if (const auto* node = doc.find_node(id)) names.push_back(node->title);
  }
  return fmt::format("{}", fmt::join(names, ", "));
}

// Tests the trimmed text but returns it untrimmed, so a draft "half a thought\n" keeps its line
// feed.
std::optional<std::string> not_blank(std::string_view text) {
  if (text::trim(text).empty()) return std::nullopt;
  return std::string(text);
}

}  // namespace

bool agent_terminal(const model::StoredNode& node) {
  return node.kind == model::NodeKind::Terminal && node.agent_preset &&
         !std::holds_alternative<model::node::preset::Shell>(*node.agent_preset);
}

ViewComposer::ViewComposer(std::shared_ptr<CanvasView> view, NoteText note_text)
    : view_(std::move(view)), note_text_(note_text ? std::move(note_text) : NoteText(file_note_text)) {}

// A future from std::async waits in its destructor, so destroying the composer blocks until a
// listing still in flight has finished.
ViewComposer::~ViewComposer() = default;

// Keeps the order of the ids and drops repeats. The order matters, because the first agent
// supplies the draft that fills the field and the attachments.
std::expected<surface::ComposerOpening, std::string> ViewComposer::open(const std::vector<model::NodeId>& ids) {
  const auto& doc = view_->document();
  std::vector<model::NodeId> targets;
  for (auto id : ids) {
    const auto* node = doc.find_node(id);
    if (node && agent_terminal(*node) && std::ranges::find(targets, id) == targets.end()) targets.push_back(id);
  }
  // Returning before composer_ is assigned leaves a composer that is already open as it was.
  if (targets.empty()) {
    view_->notice().show(std::string(kNoAgents));
    return std::unexpected(std::string(kNoAgents));
  }
  const auto& first = *doc.find_node(targets.front());
  // Built before targets is moved into composer_ below, since names_of still reads it.
  surface::ComposerOpening opening{first.prompt_draft ? first.prompt_draft->text : "",
                                   names_of(doc, targets)};
  composer_ = Composer{.targets = std::move(targets),
                       .attachments = first.prompt_draft ? first.prompt_draft->attachments : std::vector<std::string>{}};
  // The project's files, listed once per opening; a canvas of another
  // machine has none here.
  if (!doc.is_remote() && !doc.workspace.project_root.empty() && !listing_.valid()) {
    // The task holds its own copy of the root and does not touch the document, which belongs to
    // the UI thread. While listing_ is valid no second listing starts; a reopened composer gets
    // the result of the one in flight.
    listing_ = std::async(std::launch::async, [root = std::filesystem::path(doc.workspace.project_root)] {
      return files::Project{root}.files(kFileLimit);
    });
  }
  return opening;
}

// Without wait this only polls, so typing does not block on a slow listing. get() leaves listing_
// invalid, which lets the next open list afresh. A result that arrives with no composer open is
// dropped.
void ViewComposer::take_files(bool wait) {
  if (!listing_.valid()) return;
  if (!wait && listing_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
  auto listed = listing_.get();
  if (composer_) composer_->files = std::move(listed);
}

void ViewComposer::wait_for_files() { take_files(true); }

std::optional<surface::ComposerShown> ViewComposer::shown() {
  if (!composer_) return std::nullopt;
  surface::ComposerShown shown{.names = names_of(view_->document(), composer_->targets),
                               .attachments = composer_->attachments,
                               .can_attach = !view_->document().is_remote()};
  if (composer_->mention) {
    for (const auto& offer : composer_->mention->offers) shown.offers.push_back({offer.name, offer.kind});
    shown.selected = composer_->mention->selected;
  }
  return shown;
}

bool ViewComposer::edited(std::string_view text, std::size_t caret) {
  if (!composer_) return false;
  take_files(false);
  auto& c = *composer_;
  auto query = mention_query(text, caret);
  // The order of these two checks makes Escape last for one mention. After it closes the list at
  // offset 0, "@plan" still has its "@" there and stays closed; "@plan " has no query, so the
  // offset is forgotten and "@plan" offers again.
  if (!query) c.dismissed.reset();
  if (query && c.dismissed == query->at) query.reset();
  c.mention.reset();
  if (query) {
    auto offers = offers_for(query->text, named_candidates(view_->document(), c.targets), c.files);
    // Each edit builds a new list with the first offer highlighted. No match means no list, so a
    // stored mention has at least one offer, which the modulo in list_key relies on.
    if (!offers.empty()) c.mention = Mention{std::move(offers), query->at, 0};
  }
  return c.mention.has_value();
}

surface::ListOutcome ViewComposer::list_key(surface::ListKey key, std::string_view text, std::size_t caret) {
  using Then = surface::ListOutcome::Then;
  if (!composer_) return {};
  auto& c = *composer_;
  const auto query = mention_query(text, caret);
  // The stored list may stem from an earlier text or caret, so it takes the key only if the
  // caret's mention starts at the same "@".
  if (c.mention && query && query->at == c.mention->at) {
    const std::size_t n = c.mention->offers.size();
    switch (key) {
      case surface::ListKey::Next:
        c.mention->selected = (c.mention->selected + 1) % n;
        return {};
      case surface::ListKey::Previous:
        // Adding n first keeps the unsigned value from wrapping below zero: with 3 offers, 0
        // becomes (0 + 3 - 1) % 3 = 2.
        c.mention->selected = (c.mention->selected + n - 1) % n;
        return {};
      case surface::ListKey::Accept:
        return {Then::Redraw, take_mention(c.mention->selected, text, caret)};
      case surface::ListKey::Dismiss:
        c.dismissed = query->at;
        c.mention.reset();
        return {};
    }
  }
  if (!query && !c.mention) return {};
  // The list no longer belongs to the caret's mention: the key is the
  // field's own again.
  c.mention.reset();
  if (key == surface::ListKey::Accept) return {Then::Send, std::nullopt};
  if (key == surface::ListKey::Dismiss) return {Then::Close, std::nullopt};
  return {};
}

// Uses up the list even when it returns nothing. The edit starts at the "@" and ends in a space:
// taking plan-notes.md for "Ask @pl" gives offset 4 and "@plan-notes.md ". With the caret after
// that space, mention_query finds no mention.
std::optional<surface::FieldEdit> ViewComposer::take_mention(std::size_t index, std::string_view text,
                                                             std::size_t caret) {
  if (!composer_ || !composer_->mention) return std::nullopt;
  const Mention mention = std::move(*composer_->mention);
  composer_->mention.reset();
  // Rejects an index outside the list and an "@" offset that lies behind the caret or the end of
  // the current text.
  if (index >= mention.offers.size() || mention.at > std::min(caret, text.size())) return std::nullopt;
  return surface::FieldEdit{mention.at, fmt::format("@{} ", mention.offers[index].name)};
}

std::optional<std::string> ViewComposer::send(std::string_view text) {
  if (!composer_) return std::nullopt;
  // Attachments alone are enough to send; blank text without them is not.
  if (text::trim(text).empty() && composer_->attachments.empty()) return std::nullopt;
  const auto& doc = view_->document();
  // Composed once, before the loop, so each running target gets the same bytes.
  const std::string bytes =
      paste_bytes(compose_body(text, doc, composer_->targets, composer_->attachments, note_text_));
  std::vector<model::NodeId> reached;
  std::vector<model::NodeId> missed;
  std::vector<std::string_view> names;
  for (auto id : composer_->targets) {
    if (!view_->agents().running(id)) {
      missed.push_back(id);
      continue;
    }
    view_->agents().send_input(id, bytes, true);
    reached.push_back(id);
    if (const auto* node = doc.find_node(id)) names.push_back(node->title);
  }
  // The composer stays open with its targets and attachments, and no draft is written, so the user
  // can send again.
  if (reached.empty()) {
    view_->notice().show(std::string(kNoneRunning));
    return std::string(kNoneRunning);
  }
  // The names are views into node titles. The text is built before store_drafts applies commands
  // to the document that owns them.
  std::string notice = fmt::format("Sent to {}", fmt::join(names, ", "));
  // Only the targets that got the prompt lose their draft; the others keep
  // what was sent, to be sent once they run.
  const Composer closed = std::move(*composer_);
  // Moving out of an optional leaves it engaged, so the reset is what closes the composer; the
  // moved copy still supplies the attachments below.
  composer_.reset();
  store_drafts(reached, "", {});
  store_drafts(missed, text, closed.attachments);
  view_->notice().show(notice);
  return notice;
}

// Without keep, an empty draft is stored on each target, which also clears a draft it had before
// opening.
void ViewComposer::close(bool keep, std::string_view text) {
  if (!composer_) return;
  const Composer closed = std::move(*composer_);
  composer_.reset();
  if (keep) {
    store_drafts(closed.targets, text, closed.attachments);
  } else {
    store_drafts(closed.targets, "", {});
  }
}

// Blank text with no attachments clears the draft, while blank text with attachments keeps those.
// Nodes deleted since opening are skipped, and the rest go to the view as one batch.
void ViewComposer::store_drafts(const std::vector<model::NodeId>& ids, std::string_view text,
                                const std::vector<std::string>& attachments) {
  if (ids.empty()) return;
  std::vector<app_core::AppCommand> commands;
  for (auto id : ids) {
    if (view_->document().find_node(id)) {
      commands.emplace_back(app_core::command::SetPromptDraft{id, not_blank(text), attachments});
    }
  }
  if (!commands.empty()) view_->apply(std::move(commands));
}

void ViewComposer::remove_attachment(std::size_t index) {
  if (!composer_ || index >= composer_->attachments.size()) return;
  // A copy, because std::erase shifts the elements while comparing, and a reference into the
  // vector could change under it.
  const std::string chip = composer_->attachments[index];
  std::erase(composer_->attachments, chip);
}

void ViewComposer::attach(const std::vector<std::filesystem::path>& paths) {
  if (!composer_) return;
  const std::filesystem::path root = view_->document().workspace.project_root;
  for (const auto& path : paths) {
    std::string entry;
    // Compares path text only, without reading the disk. With the project as root, its
    // docs/setup.md becomes "@docs/setup.md"; /etc/hosts starts with ".." and the root itself
    // gives ".", so both are kept as full paths.
    const auto relative = root.empty() ? std::filesystem::path() : path.lexically_normal().lexically_relative(root);
    if (!relative.empty() && relative != "." && *relative.begin() != "..") {
      entry = "@" + text::lossy_utf8(relative.generic_string());
      std::ranges::replace(entry, '\\', '/');
    } else {
      entry = text::lossy_utf8(path.string());
    }
    if (std::ranges::find(composer_->attachments, entry) == composer_->attachments.end()) {
      composer_->attachments.push_back(std::move(entry));
    }
  }
}

}  // namespace korvale_desktop::canvas::composer
