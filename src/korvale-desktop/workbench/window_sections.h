#pragma once

#include <optional>

#include "korvale-desktop/workbench/askpass/askpass_prompts.h"
#include "korvale-desktop/workbench/basics/section_made.h"
#include "korvale-desktop/workbench/layers/layer_actions.h"
#include "korvale-desktop/workbench/machines/remote_machines.h"
#include "korvale-desktop/workbench/merge_test/merge_test_run.h"
#include "korvale-desktop/workbench/projects/add_project.h"
#include "korvale-desktop/workbench/remote_dialog/remote_dialogs.h"
#include "korvale-desktop/workbench/self_update/update_watch.h"
#include "korvale-desktop/workbench/sheet_hosts/sheet_host.h"
#include "korvale-desktop/workbench/sidebar/sidebar.h"
#include "korvale-desktop/workbench/sidebar_foot/sidebar_foot.h"
#include "korvale-desktop/workbench/upkeep/upkeep.h"
#include "korvale-desktop/workbench/window_dialogs/window_dialogs.h"

// The sections of the main window, each a class with a job of its own,
// made by its maker from the window's faces and reached through the
// workbench's accessors. They are made in this order when the window opens
// (workbench_sections.cpp) and go in the reverse: a section made later is
// handed an earlier one by reference; one that needs a later one hears it
// when it is made (LaterSections).
namespace korvale_desktop::workbench {

struct WindowSections {
  std::optional<UpdateWatch> updates;
  // Made once the hub is there (askpass/).
  std::optional<AskpassPrompts> askpass;
  std::optional<MergeTestRun> merge_test;
  std::optional<LayerActions> layer_actions;
  // The remote machines' hubs, policies and slots (machines/).
  std::optional<RemoteMachines> remote_machines;
  std::optional<RemoteDialogs> remote_dialogs;
  // The window's own heartbeat.
  std::optional<Upkeep> upkeep;
  // Every sheet of the window (sheet_hosts/: a row each).
  std::optional<sheet_hosts::SheetHost> sheets;
  // Adding a project, with the folder browser (projects/).
  std::optional<ProjectAdder> projects;
  std::optional<Sidebar> sidebar;
  // The terminal service restart and quitting while agents run.
  std::optional<WindowDialogs> dialogs;
  std::optional<SidebarFoot> foot;
};

// The sections that earlier ones need, each heard when the window has made
// it (section_made.h); the window fires them as it makes its sections.
struct LaterSections {
  // By the remote dialogs: the folder browser, the verdict of a machine
  // just attached.
  SectionMade<ProjectAdder> projects;
  SectionMade<Upkeep> upkeep;
  // By the upkeep: the sheets that say what settings sync replaced.
  SectionMade<sheet_hosts::SheetHost> sheets;
  // By the sidebar: the block at its foot.
  SectionMade<SidebarFoot> foot;
};

}  // namespace korvale_desktop::workbench
