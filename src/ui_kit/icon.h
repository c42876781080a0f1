// The program's icons: 65 small SVG drawings held as static text, served to
// the UI layer as assets "icons/<name>.svg" and drawn in the text colour.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/gui/element.h"

namespace ui_kit::icon {

enum class Icon {
  Check,
  Close,
  Plus,
  Minus,
  ChevronUp,
  ChevronDown,
  ChevronLeft,
  ChevronRight,
  ArrowUp,
  ArrowDown,
  RadioOn,
  RadioOff,
  CheckboxOn,
  CheckboxOff,
  Dot,
  Search,
  More,
  Cursor,
  Terminal,
  Note,
  Portal,
  FileTree,
  File,
  Rectangle,
  Label,
  Text,
  Workspace,
  Canvas,
  Layer,
  Agent,
  Role,
  Info,
  Warning,
  Error,
  Success,
  Lock,
  Settings,
  Help,
  Refresh,
  Copy,
  Trash,
  ExternalLink,
  Share,
  Edit,
  Paste,
  Undo,
  Key,
  Send,
  Tidy,
  Fit,
  Play,
  Stop,
  Branch,
  Review,
  Merge,
  Commit,
  PullRequest,
  Archive,
  WindowMinimize,
  WindowMaximize,
  WindowRestore,
  Sidebar,
  Minimap,
  MinimapOn,
  MinimapOff,
};

inline constexpr size_t kIconCount = 65;

struct IconData {
  std::string_view path;
  std::string_view svg;
};
const std::array<IconData, kIconCount>& icon_data();

// "icons/<name>.svg".
std::string_view path(Icon icon);
// The SVG text, borrowed from static memory.
std::span<const std::byte> bytes(Icon icon);

// The asset source the UI layer draws SVG paths from: the icons and nothing
// else.
class Assets {
 public:
  // Icon paths beginning with the prefix (byte-wise), in enumeration order.
  static std::vector<std::string_view> list(std::string_view prefix);
  // The bytes of the icon whose path is exactly this; nothing otherwise.
  static std::optional<std::span<const std::byte>> load(std::string_view path);
  // Installs the source on the application.
  static void install(gui::App& app);
};

// Pixel size of a size code: 0 is 16, 1 is 20, 2 is 24, 3 is 28.
float size_px(int size_code);

// An SVG element of the icon, square, neither growing nor shrinking, in the
// given colour.
gui::Block icon(Icon icon, int size_code, gui::Hsla color);

}  // namespace ui_kit::icon
