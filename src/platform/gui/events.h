// Input events as elements and windows see them.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "platform/gui/geometry.h"
#include "platform/gui/keystroke.h"

namespace gui {

enum class MouseButton : uint8_t {
  Left,
  Middle,
  Right,
  Back,
  Forward
};

struct MouseDownEvent {
  MouseButton button = MouseButton::Left;
  Point position;
  Modifiers modifiers;
  int click_count = 1;  // 2 selects a word, 3 a line
};

struct MouseUpEvent {
  MouseButton button = MouseButton::Left;
  Point position;
  Modifiers modifiers;
  int click_count = 1;
};

struct MouseMoveEvent {
  Point position;
  std::optional<MouseButton> pressed_button;
  Modifiers modifiers;
};

struct MouseExitEvent {};

struct ScrollWheelEvent {
  Point position;
  Point delta;  // lines or pixels; positive y: the wheel turned away from the user
  bool in_lines = true;
  Modifiers modifiers;
  static constexpr float kLineHeight = 16;
  Point pixel_delta() const { return in_lines ? Point{delta.x * kLineHeight, delta.y * kLineHeight} : delta; }
  // A scrolling list or sheet moves three lines a notch, as desktops do: one
  // line (16 px) crawls through a long sheet.
  static constexpr float kScrollerLines = 3;
  Point scroller_delta() const {
    return in_lines ? Point{delta.x * kLineHeight * kScrollerLines, delta.y * kLineHeight * kScrollerLines} : delta;
  }
};

struct KeyDownEvent {
  Keystroke keystroke;
  bool is_held = false;  // auto-repeat
};

struct KeyUpEvent {
  Keystroke keystroke;
};

struct ClickEvent {
  MouseDownEvent down;
  MouseUpEvent up;
  bool is_keyboard = false;
};

// Text the platform delivers for the focused input: a commit, or the
// current input-method composition with its cursor, in characters.
struct TextInputEvent {
  std::string text;
};
struct TextEditingEvent {
  std::string text;
  int cursor = 0;
  int selection_length = 0;
};

struct FileDropEvent {
  Point position;
  std::vector<std::string> paths;
};

// The paths of files dragged onto the window from outside.
struct ExternalPaths {
  std::vector<std::string> paths;
};

using PlatformInput = std::variant<MouseDownEvent, MouseUpEvent, MouseMoveEvent, MouseExitEvent, ScrollWheelEvent,
                                   KeyDownEvent, KeyUpEvent, TextInputEvent, TextEditingEvent, FileDropEvent>;

}  // namespace gui
