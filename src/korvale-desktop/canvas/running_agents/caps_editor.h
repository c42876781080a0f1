#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/gui/element.h"
#include "ui_tokens/palette.h"

// The concurrency caps editor under the running-agents list: one row per
// agent program with its cap and a minus and a plus button. It keeps no
// state: every render reads the caps afresh.
//
//   panel.child(caps_view([&](std::string_view key) { return store.cap(key); }, notice, palette,
//                         [](std::string_view key, std::optional<uint32_t> next, auto&, auto&) {
//                           store.set(key, next); }));
namespace korvale_desktop::canvas::running_agents {

struct CappedProgram {
  std::string_view name;
  std::string_view key;
};
// The programs a cap is set for, in the editor's order; the plain shell and
// custom commands have none.
inline constexpr std::array<CappedProgram, 7> kCappedPrograms{{{"Claude Code", "claude_code"},
                                                               {"Codex", "codex"},
                                                               {"OpenCode", "open_code"},
                                                               {"Grok", "grok"},
                                                               {"Antigravity", "antigravity"},
                                                               {"Copilot CLI", "copilot_cli"},
                                                               {"Gemini CLI", "gemini_cli"}}};

// What a minus click asks for: one fewer, never below 1; 8 from no cap.
// What a plus click asks for: one more up to 8; no cap from 8 or above.
// The store drops a value outside 1 to 8, so from a cap above 8 both ask
// for none in effect.
std::optional<uint32_t> fewer(std::optional<uint32_t> cap);
std::optional<uint32_t> more(std::optional<uint32_t> cap);

using CapOf = std::function<std::optional<uint32_t>(std::string_view key)>;
// A click: the program and the cap it asks for (none: no cap).
using CapClicked = std::function<void(std::string_view key, std::optional<uint32_t> cap, gui::Window&, gui::App&)>;

// Element ids: "concurrency-caps" (the column), "cap-{key}" (a row),
// "cap-down-{key}" ("Fewer {name}"), "cap-count-{key}" ("no cap" or the cap),
// "cap-up-{key}" ("More {name}"), and "caps-notice" for `notice`, a change
// that could not be saved.
gui::Element caps_view(const CapOf& cap_of, const std::optional<std::string>& notice, const ui_tokens::Palette& palette,
                       const CapClicked& on_click);

}  // namespace korvale_desktop::canvas::running_agents
