#pragma once

#include <string>

#include "model/registry.h"

namespace korvale_desktop::testing {

// The registry entry of the canvas "main" that view tests open; a test
// sets what else it needs (project folder, remote machine) on the copy.
inline model::registry::VirtualCanvas main_canvas_entry(std::string storage = "S") {
  model::registry::VirtualCanvas entry;
  entry.id = "main";
  entry.name = "main";
  entry.storage_id = std::move(storage);
  entry.storage_canvas_id = "main";
  return entry;
}

}  // namespace korvale_desktop::testing
