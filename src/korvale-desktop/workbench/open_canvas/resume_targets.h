#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/registry.h"

// Which canvas documents start their terminals again once this computer's
// terminal service has been replaced: every layer of every canvas kept
// here whose terminals ran on the service that ended, base and task
// layers alike, but the one on show, whose own view follows the new
// connection. Each is opened without being shown, and its terminal nodes
// start as they would on show (canvas_resume.cpp).
//
//   for (const auto& target : resume_targets(hub.take_lost_with_service(), registry, view->canvas_key()))
//     resume(target);
namespace korvale_desktop::workbench {

struct ResumeTarget {
  // The canvas in the registry, as the sidebar names it.
  std::string workspace;
  std::string workspace_name;
  std::string canvas;
  // "base", or the task layer's id.
  std::string layer;
  // The prefix of its peer ids: the canvas's bridge key, "@{layer}" after
  // it for a task layer.
  std::string key;
  friend bool operator==(const ResumeTarget&, const ResumeTarget&) = default;
};

// The documents of the peers in `lost` (peer ids of the service that
// ended), once each, in registry order and, within a canvas, in the order
// `lost` first names them. A peer of no canvas of the
// registry, of a canvas kept on another machine (its terminals run on that
// machine's service), or of `shown` (the key of the document on show) gives
// none.
std::vector<ResumeTarget> resume_targets(const std::vector<std::string>& lost,
                                         const model::registry::WorkspaceGroupDocument& registry,
                                         std::string_view shown);

}  // namespace korvale_desktop::workbench
