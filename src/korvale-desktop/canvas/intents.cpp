// The agents' canvas intents: checked against the requester's rights,
// applied through the session, audited and answered through the hub.
#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "app_core/canvas/intents.h"
#include "app_core/names.h"
#include "diag/logging.h"
#include "korvale-desktop/canvas/agents/agent_terminals.h"
#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/machines/canvas_machines.h"
#include "korvale-desktop/canvas/notes/notes.h"
#include "korvale-desktop/canvas/intent_rights.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/canvas/view_state.h"

namespace korvale_desktop::canvas {
namespace {

namespace cv = host_wire::canvas;
namespace intent = cv::intent;
namespace out = cv::outcome;
namespace cmd = app_core::command;

// The built-in roles; a role library comes with the agent sheet.
constexpr std::array<std::string_view, 2> kRoles{"Builder", "Reviewer"};

// The result is the spelling from kRoles, not the caller's: " builder " is trimmed, matches
// without regard to ASCII case and comes back as "Builder". A name outside the list gives nullopt,
// which apply_intents turns into a refusal.
std::optional<std::string> canonical_role(std::string_view role) {
  for (const auto known : kRoles) {
    if (app_core::names::same_ignoring_ascii_case(app_core::names::trim(role), known)) return std::string(known);
  }
  return std::nullopt;
}

app_core::Rect frame_of(const model::StoredNode& node) { return {node.x, node.y, node.width, node.height}; }

cv::IntentOutcome refused(std::string message) { return out::Refused{std::move(message)}; }

// The change text of an applied intent, for the audit log.
std::optional<std::string> change_text(const cv::IntentRequest& request, const cv::IntentOutcome& outcome,
                                       const std::optional<std::string>& role) {
  // Refused falls to the last branch and gives nullopt, so it gets no entry in the audit log.
  // Recruited and PortalCreated lack the preset and the address, so those are read back from the
  // request. std::get throws on another intent kind, which holds as long as each of these outcomes
  // is made only for its own intent.
  return std::visit(
      [&](const auto& o) -> std::optional<std::string> {
        using O = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<O, out::Recruited>) {
          const auto& recruit = std::get<intent::Recruit>(request.intent);
          if (role) return fmt::format("recruited {} ({}, role {})", recruit.name, recruit.preset, *role);
          return fmt::format("recruited {} ({})", recruit.name, recruit.preset);
        } else if constexpr (std::is_same_v<O, out::Dismissed>) {
          return fmt::format("dismissed {}", o.name);
        } else if constexpr (std::is_same_v<O, out::Connected>) {
          return fmt::format("wired {} to {}", o.from, o.to);
        } else if constexpr (std::is_same_v<O, out::NoteCreated>) {
          return fmt::format("added the note {}", o.name);
        } else if constexpr (std::is_same_v<O, out::PortalCreated>) {
          const auto& portal = std::get<intent::PortalCreate>(request.intent);
          return fmt::format("opened the portal {} at {}", portal.name, shown_address(portal.url));
        } else {
          return std::nullopt;
        }
      },
      outcome);
}

std::string outcome_name(const cv::IntentOutcome& outcome) {
  if (const auto* no = std::get_if<out::Refused>(&outcome)) return fmt::format("refused: {}", no->message);
  // The outcome's variant index picks the name, so this order must follow the order of the
  // alternatives; index 0 reads "recruited". A reordered variant would log wrong names without a
  // compile error, and an index past the sixth makes at() throw. Refused has returned above
  // because it carries a message.
  constexpr std::array<std::string_view, 6> kNames{"recruited",    "dismissed",      "connected",
                                                   "note created", "portal created", "synced"};
  return std::string(kNames.at(outcome.index()));
}

}  // namespace

// Takes the waiting requests from the home hub and works through them one by one, so a later
// request sees the canvas as the earlier ones left it. Each request is answered under its own id,
// either here or by the git job. The controller, terminals and notes are brought in step once,
// after the whole batch.
void CanvasView::apply_intents() {
  // The hubs of other machines come first and before the early return, so their requests are
  // handled even when the home hub has none waiting.
  machines_->apply_intents();
  const auto& hub = deps_->hub;
  auto requests = hub.take_intents(canvas_key_);
  if (requests.empty()) return;

  auto answer = [&](const cv::IntentRequest& request, cv::IntentOutcome outcome) {
    hub.answer_intent(std::move(outcome), request.id);
  };
  auto run = [&](app_core::AppCommand command) { return session_.run(std::move(command)); };
  // A node added for an intent, or the refusal.
  auto add = [&](std::string title, app_core::Rect frame, model::NodeKind kind,
                 std::string_view not_added) -> std::expected<NodeId, std::string> {
    auto added = run(cmd::AddNode{std::move(title), frame, kind});
    if (!added) return std::unexpected(added.error().to_string());
    const auto* node = std::get_if<app_core::ok::NodeAdded>(&*added);
    if (!node) return std::unexpected(std::string(not_added));
    return node->id;
  };
  // A refused intent leaves nothing behind: the node it added goes again.
  auto take_back = [&](NodeId added, const app_core::CmdError& error) -> cv::IntentOutcome {
    (void)run(cmd::DeleteNodes{{added}});
    return refused(error.to_string());
  };

  bool wrote_notes = false;
  for (const auto& request : requests) {
    if (const auto* sync = std::get_if<intent::GitSync>(&request.intent)) {
      // The last argument names no asking machine, so a sync without a machine of its own goes to
      // every machine on the canvas. The git job gives the answer itself, perhaps later; the
      // continue keeps this request from being answered a second time below.
      machines_->git_ask(hub, request.id, sync->machine, std::nullopt);
      continue;
    }
    // The policies in force are asked before a recruit adds anything; the
    // refusal is recorded like a refused launch.
    if (const auto* recruit = std::get_if<intent::Recruit>(&request.intent)) {
      if (auto refusal = policy().check_recruit(recruit->preset)) {
        // The audit copies the refusal text here, before the answer moves it away on the next
        // line.
        if (deps_->audit) deps_->audit(audit::Action::launch_refused("(recruit)", recruit->preset, *refusal));
        answer(request, refused(std::move(*refusal)));
        continue;
      }
    }
    std::optional<std::string> role;
    if (const auto* recruit = std::get_if<intent::Recruit>(&request.intent); recruit && recruit->role) {
      // From here on the role is the canonical spelling, which both the agent options and the
      // audit text use. A recruit without a role skips this block and keeps nullopt, whereas an
      // unknown role is refused before any node is added.
      role = canonical_role(*recruit->role);
      if (!role) {
        answer(request, refused(fmt::format("unknown role \"{}\"; use one of: {} (or leave out --role)", *recruit->role,
                                            fmt::join(kRoles, ", "))));
        continue;
      }
    }

    const auto* requester = document().find_node(NodeId{request.requester});
    // This refusal stands unless the requester is found and is a Terminal; a node of another kind
    // is answered the same way as a missing one.
    cv::IntentOutcome outcome = refused("the requesting terminal is no longer on the canvas");
    if (requester && requester->kind == model::NodeKind::Terminal) {
      // The rights check reads the recruits map, so the entries written by a recruit and erased by
      // a dismissal below decide what later requests in the same batch are measured against.
      if (auto no = refusal(impl_->recruits, *requester, request.intent)) {
        outcome = refused(std::move(*no));
      } else {
        // The frame and the id are copied out because requester points into the document, and the
        // commands run in the visit change that document. The null afterwards keeps the stale
        // pointer from being used by mistake.
        const app_core::Rect anchor = frame_of(*requester);
        const NodeId asker = requester->id;
        requester = nullptr;  // the document changes below
        outcome = std::visit(
            [&](const auto& asked) -> cv::IntentOutcome {
              using I = std::decay_t<decltype(asked)>;
              if constexpr (std::is_same_v<I, intent::Recruit>) {
                const auto preset = app_core::intents::preset(asked.preset);
                // The preset lookup has three results that matter here: Unknown is refused before
                // anything is added, an AgentPreset is used as it is, and whatever else is left
                // runs as Shell.
                if (std::holds_alternative<app_core::intents::Unknown>(preset)) {
                  return refused(fmt::format("unknown preset {}", asked.preset));
                }
                const app_core::Size least = controller_.new_node_size(model::NodeKind::Terminal);
                // The new terminal is at least as large as its requester and never below the
                // controller's size for a new terminal, each side on its own: a requester of 900
                // by 300 with a least size of 640 by 400 gives 900 by 400.
                const auto place = app_core::intents::place_near(document(), anchor, std::max(anchor.width, least.width),
                                                                 std::max(anchor.height, least.height));
                auto added = add(asked.name, place, model::NodeKind::Terminal, "the terminal was not added");
                // A failed add has left no node, so this is a plain refusal; take_back is for
                // failures after this point.
                if (!added) return refused(added.error());
                model::node::AgentPreset program = model::node::preset::Shell{};
                if (const auto* agent = std::get_if<model::node::AgentPreset>(&preset)) program = *agent;
                // A recruit that cannot be finished is taken back whole.
                for (auto step : {app_core::AppCommand{cmd::SetAgentPreset{*added, program}},
                                  app_core::AppCommand{cmd::SetAgentOptions{*added, role, std::nullopt, false, false}},
                                  app_core::AppCommand{cmd::Connect{asker, *added}}}) {
                  if (auto done = run(std::move(step)); !done) return take_back(*added, done.error());
                }
                // Recorded only after all three commands went through, so a recruit that was taken
                // back leaves no entry behind.
                impl_->recruits[*added] = asker;
                return out::Recruited{added->value, asked.name};
              } else if constexpr (std::is_same_v<I, intent::Dismiss>) {
                const auto* target = document().find_node(NodeId{asked.node});
                if (!target) return refused("that agent is no longer on the canvas");
                // The title is copied before the delete, since target points into the document and
                // the node it points to is about to go.
                std::string title = target->title;
                if (auto done = run(cmd::DeleteNodes{{NodeId{asked.node}}}); !done) {
                  return refused(done.error().to_string());
                }
                // Erased only once the delete succeeded, so a failed dismissal keeps the record.
                // Erasing an id that was never recruited does nothing.
                impl_->recruits.erase(NodeId{asked.node});
                return out::Dismissed{asked.node, std::move(title)};
              } else if constexpr (std::is_same_v<I, intent::Connect>) {
                const auto* a = document().find_node(NodeId{asked.a});
                const auto* b = document().find_node(NodeId{asked.b});
                if (!a || !b) return refused("one of those nodes is no longer on the canvas");
                // Both titles are copied before the command runs, because a and b point into the
                // document that it may change.
                out::Connected connected{a->title, b->title};
                auto done = run(cmd::Connect{NodeId{asked.a}, NodeId{asked.b}});
                // A wire that is already there counts as success: asking for the same connection
                // twice answers Connected both times. Any other error is refused.
                if (!done && done.error().kind != app_core::CmdError::Kind::AlreadyConnected) {
                  return refused(done.error().to_string());
                }
                return connected;
              } else if constexpr (std::is_same_v<I, intent::NoteCreate>) {
                const auto place = app_core::intents::place_near(document(), anchor, 360, 460);
                auto added = add(asked.name, place, model::NodeKind::MarkdownNote, "the note was not added");
                if (!added) return refused(added.error());
                // The wire to the requester is made before the content is written, so a note that
                // can't be connected is deleted before any text goes into it.
                if (auto done = run(cmd::Connect{asker, *added}); !done) return take_back(*added, done.error());
                if (asked.content) {
                  // The note grows to fit what the agent wrote; a failed
                  // write leaves it empty but made.
                  notes_->grow_note(*added);
                  if (auto written = notes_->write_note(*added, *asked.content); !written) {
                    diag::warn(kLog, "note content not written", {{"error", written.error()}, {"node", added->value}});
                  }
                  // Set whether or not the write succeeded, so the notes are loaded again after
                  // the batch in both cases.
                  wrote_notes = true;
                }
                return out::NoteCreated{added->value, asked.name};
              } else if constexpr (std::is_same_v<I, intent::PortalCreate>) {
                // Only portals are compared, by title and without regard to ASCII case: with a
                // portal "Docs" on the canvas, "docs" is refused, while a note named "Docs"
                // doesn't matter. The document is read afresh, so a portal made earlier in this
                // batch counts too.
                const bool taken = std::ranges::any_of(document().nodes, [&](const model::StoredNode& n) {
                  return n.kind == model::NodeKind::Portal &&
                         app_core::names::same_ignoring_ascii_case(n.title, asked.name);
                });
                if (taken) {
                  return refused(
                      fmt::format("a portal named \"{}\" already exists; choose another --name", asked.name));
                }
                const auto place = app_core::intents::place_near(document(), anchor, 720, 456);
                auto added = add(asked.name, place, model::NodeKind::Portal, "the portal was not added");
                if (!added) return refused(added.error());
                // The page is opened before the wire is made, and a failure of either step deletes
                // the portal node, so no portal stays without its page or its connection.
                if (auto done = run(cmd::OpenPortalPage{*added, asked.url, asked.size}); !done) {
                  return take_back(*added, done.error());
                }
                if (auto done = run(cmd::Connect{asker, *added}); !done) return take_back(*added, done.error());
                return out::PortalCreated{added->value, asked.name};
              } else {
                // A new intent kind without a branch above stops the build here instead of being
                // refused at run time.
                static_assert(std::is_same_v<I, intent::GitSync>);
                return refused("git sync is answered by the canvas's git job");  // taken before the visit
              }
            },
            request.intent);
      }
    }

    // The change text is built while the outcome is still whole; the answer at the end of the loop
    // moves it away.
    if (auto change = change_text(request, outcome, role)) {
      // The requester is looked up again since the pointer from before the commands is no longer
      // valid. If the node is gone by now, the audit entry names it by its id, so requester 12
      // becomes "terminal-12".
      const auto* actor = document().find_node(NodeId{request.requester});
      const std::string who = actor ? actor->title : fmt::format("terminal-{}", request.requester);
      if (deps_->audit) deps_->audit(audit::Action::agent_changed_canvas(who, *change));
    }
    diag::info(kLog, "canvas intent applied", {{"id", request.id}, {"outcome", outcome_name(outcome)}});
    answer(request, std::move(outcome));
  }

  // The controller takes in the final document before the terminals are synced, and notes are
  // loaded last and only if a request carried note content. Requests refused early in the loop
  // still reach this point with the others.
  controller_.sync(document());
  agents_->sync_terminals();
  if (wrote_notes) notes_->load_notes();
}

}  // namespace korvale_desktop::canvas
