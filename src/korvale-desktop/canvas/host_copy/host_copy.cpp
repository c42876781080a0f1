/*
 * Keeps a canvas bound to a remote host in step with the copy on that host. The state of the last
 * agreement is read at the start; a tick or the user's choice to keep this side then starts a pass
 * on a background job, and settling takes its answer later. An answer stores the new agreement,
 * adopts the host's copy, asks the user or shows a warning. Adopting replaces the canvas file once
 * no older save can still land on it, and from then on no pass starts and late answers are
 * ignored.
 */
#include "korvale-desktop/canvas/host_copy/host_copy.h"

#include <fmt/format.h>

#include "diag/logging.h"
#include "korvale-desktop/canvas/host_copy/host_copy_jobs.h"
#include "platform/sys/atomic_file.h"
#include "platform/sys/thread.h"
#include "store/file_io.h"

namespace korvale_desktop::canvas {
namespace {

namespace rs = app_core::remote_sync;

constexpr std::string_view kLog = "canvas";
// The limit of one flush. Adopting may flush twice, so it can hold up its caller for about 4 s.
constexpr std::chrono::milliseconds kOldWritesLimit{2000};

// "user@host:port", parts left out when the binding has none.
std::string address_of(const model::HostBinding& binding) {
  // User "me", alias "box" and port 2222 give "me@box:2222"; with neither user nor port it is
  // "box".
  std::string text = binding.ssh.user ? *binding.ssh.user + "@" + binding.ssh.host_alias : binding.ssh.host_alias;
  if (binding.ssh.port) text += ":" + std::to_string(*binding.ssh.port);
  return text;
}

// A failure is only logged: the record on disk then stays behind the one in memory, and the next
// start reads the older one or none.
void save_synced(const std::filesystem::path& path, const rs::Synced& synced) {
  auto bytes = rs::encode_synced(synced);
  // Starts out as a success, so it says nothing while the encoding failed; that is why bytes is
  // asked first below.
  std::expected<void, sys::Error> written;
  if (bytes) written = sys::write_private(path, *bytes);
  if (!bytes || !written) {
    diag::warn(kLog, "sync state not saved",
               {{"error", bytes ? written.error().text() : bytes.error().text()}, {"path", path}});
  }
}

}  // namespace

// The copy lies beside the document: "S.json" with "host" and revision 7 gives "S.host-r7.json".
std::filesystem::path set_aside_path(const std::filesystem::path& document, std::string_view which,
                                     std::uint64_t revision) {
  return document.parent_path() / fmt::format("{}.{}-r{}.json", document.stem().string(), which, revision);
}

std::string host_name_of(const model::WorkspaceDocument& document) {
  const auto& binding = document.remote_binding;
  return binding ? binding->ssh.host_alias : std::string("the host");
}

// A canvas without a host, or one that may not be saved, gets no state. The empty state is what
// turns the other steps into no-ops.
void HostCopy::start() {
  if (!document().remote_binding || deps_.session.read_only) return;
  rs::RemoteSyncState state;
  state.workspace_id = rs::host_id(deps_.canvas_key);
  state.state_path = deps_.session.path;
  // The record lies beside the canvas file: "S.json" has "S.sync".
  state.state_path.replace_extension("sync");
  // No record, or one that does not read: the copies count as never in step.
  if (auto text = store::read_file(state.state_path); text && *text) {
    if (auto synced = rs::decode_synced(**text)) {
      state.synced = std::move(*synced);
    } else {
      diag::warn(kLog, "sync state unreadable", {{"path", state.state_path}, {"error", synced.error()}});
    }
  }
  // Both marks begin at the session's present revision, so opening a canvas does not itself count
  // as an edit.
  state.seen_changes = state.settled_changes = deps_.session.revision;
  state_ = std::move(state);
}

// Answers of passes still running are no longer collected, and without a state nothing new starts.
void HostCopy::drop() {
  state_.reset();
  jobs_.clear();
}

void HostCopy::put_off(std::uint64_t revision) {
  if (state_) rs::put_off(*state_, revision);
}

void HostCopy::tick(std::chrono::steady_clock::time_point /*now*/) {
  auto& state = state_;
  if (!state || adopted_) return;
  const rs::TickFacts facts{.changes = deps_.session.revision,
                            .generation = deps_.hub.generation(),
                            .connected = deps_.hub.state().connected(),
                            .writable = attached_writable(deps_.hub),
                            .asking = deps_.asking && deps_.asking()};
  // This check needs only the facts, so the whole document is turned into JSON only when a pass
  // may be due. The start below sees that value and can still decline.
  if (!rs::due(*state, facts)) return;
  json::Tree value = model::workspace::to_value(document());
  if (!rs::start(*state, facts, value)) return;
  auto job =
      start_host_job(deps_.hub, "korvale-host-sync",
                     [hub = deps_.hub, id = state->workspace_id, value = std::move(value), synced = state->synced] {
                       // The job works on its own copies of the value and the record, so the
                       // document may be edited while the pass runs.
                       return rs::run_pass(value, synced, host_load(hub, id), host_push(hub, id));
                     });
  if (!job) {
    diag::warn(kLog, "canvas not synced with its host", {{"error", "no thread"}});
    // No answer will come for a pass without a thread, so the flag is taken back here; left
    // standing, it would speak of a pass that does not exist.
    state->in_flight = false;
    return;
  }
  jobs_.push_back(std::move(*job));
}

// Unlike a tick, this does not ask whether a pass is due, and its pass gets no way to load: this
// side's document is pushed without reading the host's first.
void HostCopy::keep_mine() {
  auto& state = state_;
  if (!state || adopted_) return;
  json::Tree value = model::workspace::to_value(document());
  rs::start_keep_mine(*state, deps_.session.revision);
  auto job = start_host_job(deps_.hub, "korvale-host-sync",
                            [hub = deps_.hub, id = state->workspace_id, value = std::move(value)] {
                              return rs::keep_mine_pass(value, host_push(hub, id));
                            });
  if (!job) {
    diag::warn(kLog, "canvas not synced with its host", {{"error", "no thread"}});
    state->in_flight = false;
    return;
  }
  jobs_.push_back(std::move(*job));
}

void HostCopy::settle() {
  auto& jobs = jobs_;
  for (size_t i = 0; i < jobs.size();) {
    sys::RecvStatus status = sys::RecvStatus::Ok;
    // A wait of zero only looks, so settling never blocks on a slow host. No result with an open
    // channel means the pass is still running.
    auto result = jobs[i].wait_for(std::chrono::milliseconds(0), &status);
    if (!result && status != sys::RecvStatus::Closed) {
      ++i;
      continue;
    }
    // The job leaves the list before its answer is handled, because adopting clears the whole
    // list. The index stays, as the next job has moved into its place, and the size is read anew
    // each round.
    jobs.erase(jobs.begin() + static_cast<std::ptrdiff_t>(i));
    if (!result) {
      // The pass's thread let go of its answer: nothing came from the host.
      result = rs::Result(std::unexpected(rs::Error{rs::Error::Kind::NotConnected, std::string(kNotConnected)}));
    }
    finished(std::move(*result));
  }
}

void HostCopy::finished(rs::Result result) {
  auto& state = state_;
  // An answer may arrive after the state was dropped or a copy adopted; it belongs to a document
  // that is no longer kept in step.
  if (!state || adopted_) return;
  rs::Step step = rs::finish(*state, std::move(result));
  std::visit(
      [&](auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, rs::step::Store>) {
          diag::info(kLog, "canvas in step with its host",
                     {{"canvas", deps_.canvas_key}, {"revision", s.synced.revision}});
          save_synced(state->state_path, s.synced);
        } else if constexpr (std::is_same_v<S, rs::step::Adopt>) {
          adopt(s.revision, std::move(s.document));
        } else if constexpr (std::is_same_v<S, rs::step::Ask>) {
          diag::info(kLog, "canvas changed here and on its host",
                     {{"canvas", deps_.canvas_key}, {"revision", s.revision}});
          deps_.ask_conflict(s.revision, std::move(s.document));
        } else if constexpr (std::is_same_v<S, rs::step::Warn>) {
          diag::warn(kLog, "canvas not synced with its host", {{"error", s.error}});
          deps_.set_notice(fmt::format("Not saved on {}: {}", host_name_of(document()), s.error));
        }
      },
      step);
  if (deps_.redraw) deps_.redraw();
}

// Returns false only when the write failed, after telling the user, so the caller knows that no
// copy is on disk.
bool HostCopy::set_aside(const json::Tree& copy, std::string_view which, std::uint64_t revision) {
  const auto path = set_aside_path(deps_.session.path, which, revision);
  auto read = model::workspace::from_value(copy);
  // A copy that does not read as a document is still kept, as its plain JSON, so that nothing of
  // it is lost.
  const std::string bytes = read ? model::workspace::file_bytes(*read) : copy.dump(2) + "\n";
  auto written = sys::write_private(path, bytes);
  if (!written) {
    diag::warn(kLog, "copy not set aside", {{"path", path}, {"error", written.error().text()}});
    deps_.show_notice(fmt::format("The other copy could not be kept: {}", written.error().text()));
    return false;
  }
  diag::info(kLog, "copy set aside", {{"path", path}});
  return true;
}

void HostCopy::adopt(std::uint64_t revision, json::Tree host_copy) {
  if (adopted_) return;
  auto read = model::workspace::from_value(host_copy);
  if (!read) {
    deps_.show_notice(fmt::format("the host's copy is unreadable: {}", read.error().text()));
    return;
  }
  model::WorkspaceDocument adopted = std::move(*read);
  // This computer's parts: who the canvas is here, where it lives, and the
  // camera as it stands now (moved or not).
  adopted.workspace = document().workspace;
  adopted.remote_binding = document().remote_binding;
  adopted.viewport =
      model::StoredViewport{deps_.controller.camera.x, deps_.controller.camera.y, deps_.controller.camera.zoom};
  // Machines attached in the host's copy are not taken over; each one dropped is also entered in
  // the audit when there is one.
  if (const auto dropped = app_core::remote_sync::adopted(adopted); dropped.changed) {
    diag::warn(kLog, "the host's copy of a remote canvas names attached machines; they were dropped",
               {{"machines", dropped.hosts.size()}});
    for (const auto& binding : dropped.hosts) {
      if (deps_.audit) {
        deps_.audit(
            audit::Action::remote_host_refused(address_of(binding), "named by the host's copy of a remote canvas"));
      }
    }
  }
  // Another desktop's copy: what it would launch waits for the user here.
  model::workspace::mark_foreign(adopted);

  // Nothing of the old document may land on the file after the adopted
  // copy: the session stops saving first, then the writer must have written
  // (or, with a mark, given up) everything it still held of it.
  deps_.session.read_only = true;
  if (!old_writes_ended()) {
    deps_.session.read_only = false;
    diag::warn(kLog, "host copy not adopted: the last save did not finish", {{"path", deps_.session.path}});
    deps_.show_notice("The host's copy was not saved here: the last save of this canvas did not finish");
    return;
  }
  // If this write fails, the session may save again and the mark on the file is released, so the
  // old document goes on as before.
  if (auto written = sys::write_private(deps_.session.path, model::workspace::file_bytes(adopted)); !written) {
    deps_.session.read_only = false;
    adopt_mark_.reset();
    diag::warn(kLog, "host copy not adopted", {{"path", deps_.session.path}, {"error", written.error().text()}});
    deps_.show_notice(fmt::format("The host's copy was not saved here: {}", written.error().text()));
    return;
  }
  // Set only once the file holds the adopted copy. The session stays read-only, so the old
  // document in memory cannot overwrite the file that the reload reads.
  adopted_ = true;
  jobs_.clear();
  if (auto& state = state_) {
    // The record is made from the document just written and the host's revision, so both describe
    // the same agreement at the next start.
    state->synced = rs::Synced{revision, rs::comparable(model::workspace::to_value(adopted))};
    save_synced(state->state_path, *state->synced);
  }
  diag::info(kLog, "host copy adopted", {{"canvas", deps_.canvas_key}, {"revision", revision}});
  if (deps_.reload_canvas) {
    deps_.reload_canvas();
  } else {
    diag::warn(kLog, "canvas not reloaded after adopting the host's copy", {{"canvas", deps_.canvas_key}});
  }
}

// A confirmed flush means the writer holds nothing more of this file, and
// the session schedules nothing more. Unconfirmed, the file is marked so
// that what the writer still holds is given up, and it must confirm then.
bool HostCopy::old_writes_ended() {
  if (!deps_.writer || deps_.writer->flush(kOldWritesLimit)) return true;
  // The mark is kept in a member because it has to outlast this call: it still holds while the
  // adopted copy is written.
  adopt_mark_ = deps_.writer->mark_read_only(deps_.session.path);
  if (deps_.writer->flush(kOldWritesLimit)) return true;
  // Given up: without the mark the old document can be saved again.
  adopt_mark_.reset();
  return false;
}

}  // namespace korvale_desktop::canvas
