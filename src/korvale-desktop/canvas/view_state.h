#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host_wire/bridge.h"
#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/intent_rights.h"
#include "store/writer.h"

// The canvas view's bookkeeping, shared by its source files.
namespace korvale_desktop::canvas {

inline constexpr std::string_view kLog = "canvas";

struct CanvasView::Impl {
  // ---- the view's one door, kept with its bookkeeping (a member of the
  // view's own, so it reaches all of it)
  // What apply_command does once a command changed the document: the
  // controller and the terminals follow it (as apply does), only the
  // controller, or nothing (the caller follows itself, or the pass is the
  // terminals' own).
  enum class Follow : std::uint8_t {
    All,
    Controller,
    Nothing,
  };
  // One command through the view's session: the one door of every change,
  // which apply takes for each of its commands (canvas_view.cpp). Gives the
  // session's answer and sets no notice, selection or redraw.
  static app_core::session::Dispatched apply_command(CanvasView& view, app_core::AppCommand command, Follow follow);

  // The callbacks every job is handed, made once (make_jobs, which runs
  // first): a command through the door (the controller following it, or
  // nothing), commands through apply, the notice, a redraw and background
  // work whose result runs only while the view lives.
  struct JobCalls {
    std::function<app_core::session::Dispatched(app_core::AppCommand)> dispatch_followed;
    std::function<app_core::session::Dispatched(app_core::AppCommand)> dispatch;
    std::function<std::optional<std::string>(std::vector<app_core::AppCommand>)> apply;
    std::function<void(std::string)> show_notice;
    std::function<void()> redraw;
    std::function<void(std::function<std::function<void()>()>)> in_background;
  };
  JobCalls calls;

  // While it lives, the writer refuses saves of a newer document's file.
  std::optional<store::ReadOnlyMark> read_only_mark;

  // ---- intents
  Recruits recruits;

};

}  // namespace korvale_desktop::canvas
