// The open agent sheet drawn as a modal form above the canvas, row by row:
// name, program, machine, then for an agent its role, model, account,
// options, extra arguments and session. It only reads; every control hands
// its change to the caller, which changes the sheet and redraws.
//
//   outer.child(agent_sheet::sheet_view(facts, std::move(fields), controls));
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "agents/manifest/manifest.h"
#include "korvale-desktop/canvas/agent_sheet/sheet.h"
#include "platform/gui/element.h"
#include "platform/gui/window.h"
#include "ui_tokens/palette.h"

namespace korvale_desktop::canvas::agent_sheet {

// What the view reads besides the sheet, gathered by its caller each frame.
struct SheetFacts {
  const AgentSheet* sheet = nullptr;
  const model::StoredNode* node = nullptr;
  std::vector<std::string> machines;  // attached machines' keys, in document order
  bool remote_canvas = false;
  const ::agents::manifest::Manifest* manifest = nullptr;  // of the sheet's program, if it has one
  std::vector<std::string> models;  // of the program's, those the policies in force allow (offered_models)
  std::vector<std::string> roles;
  struct Account {
    std::string id;
    std::string label;
  };
  std::vector<Account> accounts;  // of the program's kind
  ui_tokens::Palette palette;
  int64_t now_ms = 0;
};

// The four text fields as the caller's entities draw them.
struct SheetFields {
  // The sheet's card, which keeps Tab inside it.
  gui::FocusHandle focus;
  gui::Element name;
  gui::Element arguments;
  gui::Element session;
  gui::Element filter;
};

struct SheetControls {
  std::function<void(std::function<void(AgentSheet&)>)> change;
  std::function<void(gui::App&)> copy_session;
  std::function<void(gui::App&)> find;
  std::function<void(std::string id, gui::App&)> pick;
  std::function<void()> cancel;
  std::function<void(bool restart)> save;
};

inline constexpr size_t kListed = 8;

gui::Element sheet_view(const SheetFacts& facts, SheetFields fields, const SheetControls& controls);

// "just now" below a minute (a time ahead counts as now), "{} min ago",
// "{} h ago" below 48 hours, else "{} days ago".
std::string ago(int64_t then_ms, int64_t now_ms);

}  // namespace korvale_desktop::canvas::agent_sheet
