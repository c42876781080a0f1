// The view's jobs of machines, relaying, the host's copy, portals and
// arrangements, and of the agents and their terminals: each gets the parts
// of the view it works with, never the view; commands go through the
// view's one door.
#include <fmt/format.h>

#include <algorithm>

#include "korvale-desktop/canvas/agents/agent_terminals.h"
#include "korvale-desktop/canvas/arrangements/canvas_arrangements.h"
#include "korvale-desktop/canvas/background/background_work.h"
#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/canvas/view_state.h"
#include "korvale-desktop/canvas/host_copy/host_copy.h"
#include "korvale-desktop/canvas/machines/canvas_machines.h"
#include "korvale-desktop/canvas/machines/service_restart.h"
#include "korvale-desktop/canvas/notes/notes.h"
#include "korvale-desktop/canvas/pending/pending_actions.h"
#include "korvale-desktop/canvas/portals/portal_nodes.h"
#include "korvale-desktop/canvas/relaying/relaying.h"
#include "korvale-desktop/canvas/review/review_notes.h"
#include "korvale-desktop/machines/terminal_hub/hub.h"

namespace korvale_desktop::canvas {

// Builds the jobs that don't need the agents, pending questions or notes to be there yet: those
// members are reached through lambdas that capture the view and look them up when called. So none
// of these callbacks may run before the other make_ methods have filled agents_, pending_ and
// notes_. References passed directly are different, because what they name must exist already.
// That is why machines_ comes first here, and why make_agent_job and make_pending_job have to run
// after this method.
void CanvasView::make_machine_jobs() {
  const Impl::JobCalls& calls = impl_->calls;
  // The layer is handled in two ways here: on_layer asks layers_ at each call, while git_ran keeps
  // its own copy of the hub and of the layer key as it was when the job was made. git_ran
  // therefore doesn't touch the view when it runs.
  machines_ = std::make_unique<CanvasMachines>(MachinesDeps{
      .home = deps_->hub,
      .session = session_,
      .controller = controller_,
      .dispatch = calls.dispatch,
      .canvas_key = canvas_key_,
      .on_layer = [this] { return layers_.shown().has_value(); },
      .audit = deps_->audit,
      .sync_terminals = [this] { agents_->sync_terminals(); },
      .redraw = calls.redraw,
      // The home host's relayer goes on with the items the run held at once.
      .git_ran = [hub = deps_->hub, layer = layers_.key()] { hub.look_again(layer); },
      .askpass = machines::git::askpass_of(deps_->askpass),
  });
  // Dereferences machines_, which the statement above has just set; with the two swapped this
  // would read through a null pointer. Questions go through pending_, which is looked up at call
  // time because make_pending_job sets it.
  relaying_ = std::make_unique<relaying::Relaying>(relaying::RelayingDeps{
      .home = deps_->hub,
      .home_calls = deps_->hub,
      .session = session_,
      .layer = layers_.key(),
      .canvas_key = canvas_key_,
      .machines = *machines_,
      .forbids_raw_input = [this] { return policy().forbids_raw_input(); },
      .audit = deps_->audit,
      .asking = [this] { return pending_->question().has_value(); },
      .ask = [this](Pending question) { pending_->ask(std::move(question)); },
      .show_notice = calls.show_notice,
      .withdraw_notice = [this](std::string_view text) { notice_.withdraw(text); },
      .replace_notice = [this](std::string_view old_text,
                               std::string text) { notice_.replace(old_text, std::move(text)); },
      .redraw = calls.redraw,
      .to_ui =
          [this] {
            // to_ui() is called when the poster is requested, not when work is finished, and the
            // poster is kept in the returned function. The wrapper takes a callback without
            // arguments and drops the view that the poster passes in, so the relaying job never
            // gets hold of the view.
            return [post = background_->to_ui()](std::function<void()> done) {
              post([done = std::move(done)](CanvasView&) { done(); });
            };
          },
  });
  service_restart_ = std::make_unique<ServiceRestart>(ServiceRestartDeps{
      .home = deps_->hub,
      .session = session_,
      .machine_hub = [this](const std::string& machine) { return machines_->hub_of(machine); },
      .machines_in_use =
          [this] {
            // A machine counts as in use when at least one Terminal node has it as its host. With
            // slots "a" and "b", a terminal on "a" and a file tree on "b", the result is just "a".
            // A node without a host matches no key.
            std::vector<std::string> used;
            for (const auto& [key, slot] : machines_->slots()) {
              const bool runs_there = std::ranges::any_of(document().nodes, [&](const model::StoredNode& node) {
                return node.kind == model::NodeKind::Terminal && node.host == key;
              });
              if (runs_there) used.push_back(key);
            }
            return used;
          },
      .ask =
          [this](ServiceQuestion asked) {
            // The question is stored as a pending action, so the service is ended only through the
            // answer given to PendingActions. The moves take separate members of asked, so pid and
            // update are still intact when they are read; update only picks which kind of
            // confirmation is shown.
            pending_->set_question(Pending{.title = std::move(asked.title),
                                     .detail = std::move(asked.detail),
                                     .accept_label = std::move(asked.accept_label),
                                     .action = pending_action::EndService{std::move(asked.machine), asked.pid},
                                     .kind = asked.update ? surface::ConfirmKind::UpdateRestart
                                                          : surface::ConfirmKind::EndService});
          },
      .show_notice = calls.show_notice,
      .redraw = calls.redraw,
  });
  // Notes are read and written through notes_ at call time, so this job can be made before there
  // are notes, and it sees their current text instead of a copy from when it was built.
  arrangements_ = std::make_unique<CanvasArrangements>(ArrangementDeps{
      .state_root = deps_->launch.state_root,
      .session = session_,
      .controller = controller_,
      .dispatch = calls.dispatch,
      .note_text = [this](NodeId id) { return notes_->note_text_now(id); },
      .write_note = [this](NodeId id, std::string text) { return notes_->write_note(id, std::move(text)); },
      .sync_terminals = [this] { agents_->sync_terminals(); },
      .apply = calls.apply,
      .redraw = calls.redraw,
  });
  // The job learns through asking whether a question is already open, and puts its conflict to the
  // user through ask_conflict; it holds neither pending_ nor the notice itself.
  host_copy_ = std::make_unique<HostCopy>(HostCopyDeps{
      .session = session_,
      .controller = controller_,
      .hub = deps_->hub,
      .writer = deps_->writer,
      .canvas_key = canvas_key_,
      .asking = [this] { return pending_->question().has_value(); },
      .ask_conflict =
          [this](std::uint64_t revision, json::Tree host_copy) {
            // Both choices carry the same revision and the host's copy, so either can be carried
            // out without fetching it again. The order matters: members are initialized in the
            // order written, so action copies host_copy before second moves it. Moving it in the
            // first would leave the second with an emptied tree.
            pending_->ask(Pending{.title = fmt::format("This canvas changed here and on {}", host_name_of(document())),
                        .detail = "Both copies changed since they were last in step. Use the host's copy (it "
                                  "replaces this one), or keep this one (it replaces the host's). Esc decides later.",
                        .accept_label = "Use the host's copy",
                        .action = pending_action::AdoptHostCopy{revision, host_copy},
                        .second =
                            std::pair<std::string, PendingAction>{
                                "Keep mine", pending_action::KeepMine{revision, std::move(host_copy)}},
                        .danger = false});
          },
      .set_notice = [this](std::string text) { notice_.set(std::move(text)); },
      .show_notice = calls.show_notice,
      .audit = deps_->audit,
      .reload_canvas = deps_->reload_canvas,
      .redraw = calls.redraw,
  });
  // The portals get the layer's key as it is now, and reach agents_ only when they ask for a sync,
  // since the agent job is made later and in turn calls forget_gone on this one.
  portal_nodes_ = std::make_unique<PortalNodes>(PortalDeps{
      .hub = deps_->hub,
      .session = session_,
      .controller = controller_,
      .layer = layers_.key(),
      .canvas_key = canvas_key_,
      .show_notice = calls.show_notice,
      .apply = calls.apply,
      .sync_terminals = [this] { agents_->sync_terminals(); },
      .redraw = calls.redraw,
  });
}

// Needs machines_ from make_machine_jobs, as it is dereferenced here. relaying_ and portal_nodes_
// are reached by lambdas at call time. The checkout and the environment are worked out once from
// the layer shown at this moment: with no layer shown, the checkout is nullopt and the environment
// is an empty list.
void CanvasView::make_agent_job() {
  agents_ = std::make_unique<AgentTerminals>(agents::nodes::AgentsDeps{
      .session = session_,
      .controller = controller_,
      .home = deps_->hub,
      .home_news = deps_->hub,
      .home_calls = deps_->hub,
      .machines = *machines_,
      .canvas_key = canvas_key_,
      .name = name_,
      .layer = layers_.key(),
      .layer_checkout = layers_.shown() ? std::optional(layers_.shown()->working_directory) : std::nullopt,
      .layer_env = layers_.shown() ? layers_.shown()->env : std::vector<std::pair<std::string, std::string>>{},
      .launch = deps_->launch,
      .census = deps_->census,
      .caps = deps_->caps,
      .cell_width = deps_->cell_width,
      .window_active = window_active_,
      .node_of_peer = [this](std::string_view peer) { return node_of_peer(peer); },
      .dispatch = impl_->calls.dispatch,
      .apply = impl_->calls.apply,
      .sync_bridge = [this] { relaying_->sync_bridge(); },
      .forget_gone_portals = [this] { portal_nodes_->forget_gone(); },
      .set_notice = [this](std::string text) { notice_.set(std::move(text)); },
      .show_notice = impl_->calls.show_notice,
      .show_passing_notice = [this](std::string text) { notice_.show_passing(std::move(text)); },
      .clear_notice = [this] { notice_.clear(); },
      .redraw = impl_->calls.redraw,
      .audit = deps_->audit,
      .notify = deps_->notify,
      .cue = deps_->cue,
      .clipboard = deps_->clipboard,
      .manifests = deps_->manifests,
      .role_library = deps_->role_library,
      .accounts = deps_->accounts,
  });
}

// Has to come after make_machine_jobs and make_agent_job, and after notes_ is set, because six of
// the members are passed as references through their pointers. From here on, the callbacks of the
// earlier jobs that ask questions have a pending_ to reach. The host's name is looked up at each
// call, so it follows the document.
void CanvasView::make_pending_job() {
  pending_ = std::make_unique<PendingActions>(PendingDeps{
      .session = session_,
      .controller = controller_,
      .agents = *agents_,
      .notes = *notes_,
      .host_copy = *host_copy_,
      .machines = *machines_,
      .service_restart = *service_restart_,
      .resync_bridge = [this] { relaying_->resync_bridge(); },
      .apply = impl_->calls.apply,
      .dispatch = impl_->calls.dispatch,
      .show_notice = impl_->calls.show_notice,
      .set_notice = [this](std::string text) { notice_.set(std::move(text)); },
      .host_name = [this] { return host_name_of(document()); },
      .redraw = impl_->calls.redraw,
  });
}

// Dereferences agents_ and notes_, so both must have been made before. Nothing made in the other
// methods here calls back into review_notes_, so it can come last.
void CanvasView::make_review_job() {
  review_notes_ = std::make_unique<ReviewNotes>(ReviewNotesDeps{
      .session = session_,
      .controller = controller_,
      .agents = *agents_,
      .notes = *notes_,
      .manifests = deps_->manifests,
      .dispatch = impl_->calls.dispatch,
      .show_notice = impl_->calls.show_notice,
      .redraw = impl_->calls.redraw,
  });
}

}  // namespace korvale_desktop::canvas
