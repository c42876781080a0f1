// What the sidebar keeps between renders: the resize drag, the pending
// width save, the open row menu, the rename editor and the pending
// removal. The rows themselves are rebuilt from the registry each frame.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app_core/registry/removal.h"
#include "app_core/registry/sidebar_rows.h"
#include "korvale-desktop/canvas/surface/ports/sheet_events.h"
#include "platform/gui/app.h"
#include "platform/gui/executor.h"
#include "platform/gui/geometry.h"
#include "ui_kit/text_field.h"

namespace korvale_desktop::workbench {

using app_core::registry_ops::Removal;
using app_core::registry_ops::RenameTarget;
using app_core::registry_ops::SidebarDrag;

// The open row menu: its row and where the right press was (window
// coordinates).
struct SidebarMenu {
  RenameTarget target;
  gui::Point anchor;
};

// The open rename editor; dropping it drops the field and its subscription.
struct SidebarRename {
  RenameTarget target;
  gui::Handle<ui_kit::text_field::TextField> field;
  gui::Subscription events;
};

// What the tree hands the gestures of one row.
struct RowInputs {
  std::string row_id;
  RenameTarget key;
  SidebarDrag payload;
  // A canvas row's index in its workspace's canvases.
  size_t position = 0;
  float indent = 0;
};

struct SidebarState {
  bool dragging = false;                // the resize handle is being dragged
  std::optional<gui::Task<void>> save;  // the delayed width save
  std::optional<SidebarMenu> menu;
  std::optional<SidebarRename> rename;
  std::optional<Removal> removal;
  gui::FocusHandle removal_focus;
};

}  // namespace korvale_desktop::workbench
