// Accessibility data of an element: its role, name and states. The window
// gathers it into a tree each frame; the test dump reads that tree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gui {

enum class Role : uint8_t {
  None,
  Button,
  RadioButton,
  CheckBox,
  TabList,
  Tab,
  List,
  ListItem,
  TreeItem,
  Group,
  Heading,
  Dialog,
  AlertDialog,
  MenuItem,
  Status,
  Notification,
  Toolbar,
  Search,
  TextInput,
  Terminal,
  Canvas,
  Image,
  Label,
};

std::string_view role_name(Role role);

struct AccessInfo {
  Role role = Role::None;
  std::string name;
  std::string description;
  std::optional<bool> checked;
  std::optional<bool> selected;
  std::optional<bool> expanded;
  std::optional<int> level;
  std::optional<int> position;  // 1-based, with set_size
  std::optional<int> set_size;
  std::optional<std::string> active_descendant;
  std::optional<std::string> value;
  std::optional<std::string> hint;  // a short extra text, such as a key hint
};

// A node that a custom-painted element (a terminal, the canvas) reports
// below itself; bounds are in window pixels.
struct AccessChild {
  uint64_t node_id = 0;
  AccessInfo info;
  float x = 0, y = 0, width = 0, height = 0;
};

// Child ids of a subtree hook: SipHash-1-3 of (parent id, node id) with a
// zero key.
uint64_t access_child_id(uint64_t parent, uint64_t node);

}  // namespace gui
