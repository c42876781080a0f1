// The host's copy of a canvas kept on a host: the sync state made when the
// view opens, the background passes the heartbeat starts (at most one at a
// time; the UI thread never waits for the host), a finished pass taken on a
// later tick, and a conflict handed to the view as its question. Neither
// copy is lost to a conflict: the one given up is set aside beside the
// canvas's document file first.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_core/canvas/canvas_controller.h"
#include "app_core/canvas/session.h"
#include "app_core/remote_sync/remote_sync.h"
#include "audit/action.h"
#include "korvale-desktop/machines/terminal_hub/host_calls_face.h"
#include "platform/json/tree.h"
#include "platform/sys/channel.h"
#include "store/writer.h"

namespace korvale_desktop::canvas {

struct HostCopyDeps {
  app_core::WorkspaceSession& session;
  // The camera an adopted copy keeps.
  const app_core::canvas::controller::CanvasController& controller;
  // The canvas's home hub: the host that keeps the canvas.
  const machines::terminal_hub::HostCalls& hub;
  const std::shared_ptr<const store::DocumentWriter>& writer;
  const std::string& canvas_key;
  // A question is open: no pass starts under it.
  std::function<bool()> asking;
  // Both copies changed: asks which one wins, with the host's revision and
  // copy.
  std::function<void(std::uint64_t, json::Tree)> ask_conflict;
  // Sets the notice (no redraw) / shows it (with one).
  std::function<void(std::string)> set_notice;
  std::function<void(std::string)> show_notice;
  std::function<void(audit::Action)> audit;
  // Reads the canvas again from its file into a new view.
  std::function<void()> reload_canvas;
  std::function<void()> redraw;
};

// The host name messages use: the binding's ssh host, or "the host".
std::string host_name_of(const model::WorkspaceDocument& document);

class HostCopy {
 public:
  explicit HostCopy(HostCopyDeps deps) : deps_(std::move(deps)) {}

  // Makes the sync state of a canvas kept on a host that the view saves.
  void start();
  // The sync bookkeeping; none for a canvas kept on this computer, or once
  // the view no longer saves.
  const std::optional<app_core::remote_sync::RemoteSyncState>& state() const { return state_; }
  // Heartbeat step: starts a background pass when the document must be
  // compared with the host's copy (at most one at a time).
  void tick(std::chrono::steady_clock::time_point now);
  // Takes the finished passes.
  void settle();
  // "Keep mine": this copy over the host's, on a background job.
  void keep_mine();
  // A pass's result, on the UI thread.
  void finished(app_core::remote_sync::Result result);
  // Replaces the document file with the host's copy (keeping this
  // computer's identity, binding and camera) once nothing of the old
  // document can still be written, records it as agreed and has the
  // canvas reloaded; the view saves nothing more.
  void adopt(std::uint64_t revision, json::Tree host_copy);
  // The view's document file was replaced by the host's copy.
  bool adopted() const { return adopted_; }
  // A conflict put off: not asked again for that host revision.
  void put_off(std::uint64_t revision);
  // Keeps a copy a conflict gives up beside the document file.
  bool set_aside(const json::Tree& copy, std::string_view which, std::uint64_t revision);
  // The canvas is being closed down: the sync state goes, a running pass's
  // result is dropped.
  void drop();

 private:
  const model::WorkspaceDocument& document() const { return deps_.session.core.document(); }
  // Whether the writer holds nothing more of the old document.
  bool old_writes_ended();

  HostCopyDeps deps_;
  std::optional<app_core::remote_sync::RemoteSyncState> state_;
  // Passes on the hub's threads, taken by a later tick.
  std::vector<sys::OneShot<app_core::remote_sync::Result>> jobs_;
  // The document file holds the host's copy now: nothing more is saved or
  // synced from this view.
  bool adopted_ = false;
  // Held when the writer had to give up old bytes of the file to adopt.
  std::optional<store::ReadOnlyMark> adopt_mark_;
};

}  // namespace korvale_desktop::canvas
