/*
 * Builds the canvas view out of separate jobs and carries commands between them and the document.
 * create() constructs the view and then starts its host copy, agents and terminals, while the
 * constructor hands the jobs references to shared state and functions that lead back into the
 * view. Commands run through Impl::apply_command(), which dispatches to the session and then lets
 * the controller and the terminals catch up as far as the caller asks; apply() adds notices,
 * selection and a redraw on top.
 */
#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/agents/away/away.h"
#include "korvale-desktop/canvas/agents/programs/programs.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "diag/logging.h"
#include "korvale-desktop/canvas/agents/agent_terminals.h"
#include "korvale-desktop/canvas/arrangements/canvas_arrangements.h"
#include "korvale-desktop/canvas/background/background_work.h"
#include "korvale-desktop/canvas/files/files.h"
#include "korvale-desktop/canvas/host_copy/host_copy.h"
#include "korvale-desktop/canvas/machines/canvas_machines.h"
#include "korvale-desktop/canvas/machines/service_restart.h"
#include "korvale-desktop/canvas/notes/notes.h"
#include "korvale-desktop/canvas/pending/pending_actions.h"
#include "korvale-desktop/canvas/portals/portal_nodes.h"
#include "korvale-desktop/canvas/relaying/relaying.h"
#include "korvale-desktop/canvas/review/review_notes.h"
#include "korvale-desktop/canvas/saving/saving.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/canvas/view_state.h"
#include "korvale-desktop/machines/terminal_hub/hub.h"

namespace korvale_desktop::canvas {

std::shared_ptr<CanvasView> CanvasView::create(OpenedDocument opened, const model::registry::VirtualCanvas& entry,
                                               ViewDeps deps) {
  // weak_from_this() is empty until this shared_ptr owns the view. Background work started from
  // the constructor would carry an expired view and its result would be dropped, so starting
  // things belongs below this line.
  std::shared_ptr<CanvasView> view(new CanvasView(std::move(opened), entry, std::move(deps)));
  view->relaying_->set_relay_off(entry.relay_off);
  view->host_copy_->start();  // the host's copy of a canvas kept on a host
  view->deps_->hub.register_canvas(view->canvas_key_);
  view->agents_->away().load_last_active();
  // The caps count this hub's agents too, also where no census was handed
  // over (the hub is listed once, under whatever key it has).
  view->deps_->census.add(std::string(crew::census::kLocalKey), std::string(crew::census::kLocalLabel),
                          view->deps_->hub);
  view->agents_->sync_terminals();
  // Agent programs are looked up along the login shell's PATH too: the
  // launches of programs not found yet wait for that look.
  view->agents_->programs().recheck_agents(false);
  return view;
}

namespace {

// The key is read off the shown layer before the layer moves in.
CanvasLayers layers_of(const model::registry::VirtualCanvas& entry, std::optional<OpenedLayer> layer,
                       std::function<void()> redraw) {
  // A canvas shown without a layer gets "base" as the last part of its key.
  host_wire::bridge::LayerKey key{entry.storage_id, entry.storage_canvas_id, layer ? layer->id : std::string("base")};
  return CanvasLayers(std::move(key), std::move(layer), std::move(redraw));
}

}  // namespace

// Members are initialised in the order they are declared, whatever the order written here.
// canvas_key_ reads opened.layer, which layers_ then moves away, and session_ and background_ read
// deps_, so those declarations must keep their order.
CanvasView::CanvasView(OpenedDocument opened, const model::registry::VirtualCanvas& entry, ViewDeps deps)
    : deps_(std::make_unique<ViewDeps>(std::move(deps))),
      session_(std::move(opened.document), std::move(opened.path), deps_->writer, opened.read_only),
      name_(entry.name),
      canvas_key_(layer_bridge_key(entry, opened.layer)),
      layers_(layers_of(entry, std::move(opened.layer), [this] { redraw(); })),
      notice_(CanvasNoticeDeps{.redraw = [this] { redraw(); }}),
      impl_(std::make_unique<Impl>()),
      background_(std::make_unique<BackgroundWork>(BackgroundDeps{
          .background = deps_->background,
          .foreground = deps_->foreground,
          .view = [this] { return weak_from_this(); },
      })) {
  // A view given no manifests goes by the built-in ones.
  if (!deps_->manifests) deps_->manifests = crew::manifests::built_in();
  controller_.camera = opening_camera(document().viewport);
  controller_.viewport_size = {1280, 800};
  controller_.cell_width = deps_->cell_width;
  // Comes first because it fills impl_->calls and makes files_ and notes_, which the dependencies
  // of Saving and PeriodicWork below copy from or dereference.
  make_jobs();
  make_machine_jobs();
  make_agent_job();
  make_pending_job();
  make_review_job();
  saving_ = std::make_unique<Saving>(SavingDeps{
      .session = session_,
      .controller = controller_,
      .writer = deps_->writer,
      .notes = *notes_,
      .files = *files_,
      .host_copy = *host_copy_,
      .notice = notice_,
      .dispatch = impl_->calls.dispatch,
      .redraw = impl_->calls.redraw,
  });
  // Last, as its steps are the other jobs'.
  periodic_ = std::make_unique<PeriodicWork>(PeriodicDeps{
      .news = deps_->hub,
      .canvas_key = canvas_key_,
      .layer = layers_.key(),
      .agents = *agents_,
      .host_copy = *host_copy_,
      .machines = *machines_,
      .relaying = *relaying_,
      .files = *files_,
      .notes = *notes_,
      .portal_nodes = *portal_nodes_,
      .notice = notice_,
      .background = *background_,
      .companion = deps_->companion,
      .store_view = [this] { saving_->store_view(); },
      .apply_intents = [this] { apply_intents(); },
      .redraw = impl_->calls.redraw,
  });
  // The writer may be unset. What mark_read_only() returns is kept in impl_ instead of being
  // dropped at the end of this block.
  if (session_.read_only) {
    notice_.set(std::string(kNewerNotice));
    diag::warn(kLog, "canvas opened read-only", {{"path", session_.path.string()}, {"notice", *notice_.text()}});
    if (deps_->writer) impl_->read_only_mark = deps_->writer->mark_read_only(session_.path);
  }
}

const machines::terminal_hub::CanvasNews& CanvasView::home_news() const { return deps_->hub; }

const std::optional<std::filesystem::path>& CanvasView::state_root() const { return deps_->launch.state_root; }
const std::optional<std::string>& CanvasView::home() const { return deps_->launch.environment.home; }

entitlement::Effective CanvasView::policy() const { return deps_->policy ? deps_->policy() : entitlement::Effective{}; }

void CanvasView::redraw() const {
  if (deps_->redraw) deps_->redraw();
}

// The jobs reach the view only through what they are handed here; their
// background results run only while the view lives.
void CanvasView::make_jobs() {
  // The three ways to send commands differ in what follows a change: `dispatch` leaves the
  // controller and terminals alone, `dispatch_followed` syncs the controller, and `apply` does
  // both and also handles notices, selection and the redraw.
  impl_->calls = Impl::JobCalls{
      .dispatch_followed =
          [this](app_core::AppCommand command) {
            return Impl::apply_command(*this, std::move(command), Impl::Follow::Controller);
          },
      .dispatch =
          [this](app_core::AppCommand command) {
            return Impl::apply_command(*this, std::move(command), Impl::Follow::Nothing);
          },
      .apply = [this](std::vector<app_core::AppCommand> commands) { return this->apply(std::move(commands)); },
      .show_notice = [this](std::string text) { notice_.show(std::move(text)); },
      .redraw = [this] { redraw(); },
      .in_background =
          [this](std::function<std::function<void()>()> work) {
            // Adapts a job's result, which takes no view, to the form BackgroundWork wants. The
            // view argument goes unused, but passing through run() still means `done` is called
            // only while the view, and so the job it may refer to, exists.
            background_->run([work = std::move(work)]() -> std::function<void(CanvasView&)> {
              auto done = work();
              return [done = std::move(done)](CanvasView&) {
                // Work with nothing to do on the UI thread may return an empty function. The check
                // in to_ui() does not catch that, as it sees only this outer lambda.
                if (done) done();
              };
            });
          },
  };
  const Impl::JobCalls& calls = impl_->calls;
  // notes_ is made further down, and this method sets neither machines_ nor agents_. The functions
  // here therefore reach them through the view at the time of the call, and must not be called
  // while Files is being constructed.
  files_ = std::make_unique<Files>(FilesDeps{
      .session = session_,
      .controller = controller_,
      .hub = deps_->hub,
      .machine_hub = [this](const std::string& machine) { return machines_->hub_of(machine); },
      .apply = calls.apply,
      .show_notice = calls.show_notice,
      .redraw = calls.redraw,
      .in_background = calls.in_background,
      .sync_terminals = [this] { agents_->sync_terminals(); },
      .set_focused_terminal = [this](std::optional<NodeId> id) { agents_->set_focused_terminal(id); },
      .peer_id = [this](NodeId id) { return peer_id(id); },
      .peer_hub = [this](std::string_view peer) { return machines_->hub_or_home(node_of_peer(peer)); },
      .start_editing = [this](NodeId id, int clicks,
                              app_core::Point point) { notes_->start_editing(id, clicks, false, point); },
      .drop_edit = [this](NodeId id) { notes_->drop_edit(id); },
  });
  // Needs files_ to exist already, since it is dereferenced here.
  notes_ = std::make_unique<Notes>(NotesDeps{
      .session = session_,
      .controller = controller_,
      .hub = deps_->hub,
      .canvas_key = canvas_key_,
      .layer = layers_.key(),
      .state_root = deps_->launch.state_root,
      .home = deps_->launch.environment.home,
      .cell_width = deps_->cell_width,
      .files = *files_,
      .dispatch = calls.dispatch_followed,
      .apply = calls.apply,
      .show_notice = calls.show_notice,
      .redraw = calls.redraw,
      .in_background = calls.in_background,
      .host_name = [this] { return host_name_of(document()); },
      .layer_name = [this] { return layers_.shown() ? layers_.shown()->name : std::string(); },
      .text_system = deps_->text_system,
      .note_defaults = deps_->note_defaults,
  });
}

// What the view still holds goes to the writer, which writes it on its own.
CanvasView::~CanvasView() { saving_->store_view(); }

std::string CanvasView::peer_id(NodeId id) const { return model::ids::peer_id(canvas_key_, id); }

// Accepts the canvas key, a colon and a decimal node id. With the key "ws1:main", "ws1:main:7"
// gives node 7 if the document holds it, while "ws1:mainland:7" gives nothing because the
// character after the key is not a colon. The size check comes before that character is read.
std::optional<NodeId> CanvasView::node_of_peer(std::string_view peer) const {
  if (!peer.starts_with(canvas_key_) || peer.size() <= canvas_key_.size() || peer[canvas_key_.size()] != ':') {
    return std::nullopt;
  }
  std::string_view digits = peer.substr(canvas_key_.size() + 1);
  // One leading plus is let through, so "+7" reads as 7, but "++7" fails the digit check below.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // A number too large for 64 bits, such as 18446744073709551616, ends here with an error instead
  // of wrapping round to another node's id.
  if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  if (!document().find_node(NodeId{value})) return std::nullopt;
  return NodeId{value};
}

void CanvasView::set_window_active(bool active) {
  // True only on the change from inactive to active, so repeated calls with true do not start the
  // checks again.
  const bool back = active && !window_active_;
  window_active_ = active;
  if (back) {
    agents_->away().tick(Clock::now());
    agents_->programs().recheck_agents(false);
  }
}

// Runs every command even when an earlier one fails. The text returned is the last error, or
// nothing when there is none to tell, and of several added nodes the last one ends up selected.
std::optional<std::string> CanvasView::apply(std::vector<app_core::AppCommand> commands) {
  std::optional<std::string> said;
  for (auto& command : commands) {
    auto [result, events] = Impl::apply_command(*this, std::move(command), Impl::Follow::All);
    if (!result) {
      said = result.error().to_string();
      notice_.set(*said);
    } else if (const auto* added = std::get_if<app_core::ok::NodeAdded>(&*result)) {
      controller_.select_only(added->id);
    }
  }
  // A message about restored items takes the place of an error in the returned text.
  if (auto restored = pending_->tell_restored()) said = std::move(restored);
  if (deps_->redraw) deps_->redraw();
  return said;
}

app_core::session::Dispatched CanvasView::Impl::apply_command(CanvasView& view, app_core::AppCommand command,
                                                              Follow follow) {
  auto done = view.session_.dispatch(std::move(command));
  const bool changed = std::ranges::any_of(done.events, [](const app_core::CoreEvent& e) {
    return std::holds_alternative<app_core::event::DocumentChanged>(e);
  });
  // The controller is synced before the terminals, and neither is touched when the dispatch
  // reports no DocumentChanged event.
  if (changed && follow != Follow::Nothing) view.controller_.sync(view.document());
  if (changed && follow == Follow::All) view.agents_->sync_terminals();
  return done;
}

void CanvasView::tidy() {
  std::vector<NodeId> ids;
  // With fewer than two nodes selected the list stays empty, so a single selected node is not sent
  // to be tidied alone.
  if (controller_.selection.size() >= 2) ids.assign(controller_.selection.begin(), controller_.selection.end());
  std::vector<app_core::AppCommand> commands;
  commands.emplace_back(app_core::command::Tidy{ids, controller_.viewport_size});
  // Once the layout has changed the document, apply() syncs the controller, so the check below
  // works with the new positions.
  apply(std::move(commands));
  // The nodes just laid out stay in sight.
  if (controller_.keep_in_view(document(), ids)) redraw();
}

}  // namespace korvale_desktop::canvas
