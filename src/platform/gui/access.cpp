/*
 * Gives accessibility roles their fixed text names and derives ids for the child nodes that an
 * element reports. Both functions are pure: the same input gives the same result, and no state is
 * kept.
 */
#include "platform/gui/access.h"

#include <array>
#include <cstddef>

#include "platform/hash/siphash.h"

namespace gui {

std::string_view role_name(Role role) {
  // Without a default case, a compiler that warns about switches can point out a Role that has no
  // name yet. A value outside the enum falls out to the last return.
  switch (role) {
    case Role::None:
      return "none";
    case Role::Button:
      return "button";
    case Role::RadioButton:
      return "radio_button";
    case Role::CheckBox:
      return "check_box";
    case Role::TabList:
      return "tab_list";
    case Role::Tab:
      return "tab";
    case Role::List:
      return "list";
    case Role::ListItem:
      return "list_item";
    case Role::TreeItem:
      return "tree_item";
    case Role::Group:
      return "group";
    case Role::Heading:
      return "heading";
    case Role::Dialog:
      return "dialog";
    case Role::AlertDialog:
      return "alert_dialog";
    case Role::MenuItem:
      return "menu_item";
    case Role::Status:
      return "status";
    case Role::Notification:
      return "notification";
    case Role::Toolbar:
      return "toolbar";
    case Role::Search:
      return "search";
    case Role::TextInput:
      return "text_input";
    case Role::Terminal:
      return "terminal";
    case Role::Canvas:
      return "canvas";
    case Role::Image:
      return "image";
    case Role::Label:
      return "label";
  }
  return "none";
}

uint64_t access_child_id(uint64_t parent, uint64_t node) {
  std::array<std::byte, 16> bytes{};
  // Shifting puts the low byte first whatever the machine's byte order, so ids agree across
  // machines. Parent 0x1122334455667788 fills bytes 0 to 7 with 88 77 66 55 44 33 22 11, and node
  // 42 fills bytes 8 to 15 with 2a and seven zeros.
  for (int i = 0; i < 8; ++i) {
    bytes[i] = static_cast<std::byte>(parent >> (8 * i));
    bytes[8 + i] = static_cast<std::byte>(node >> (8 * i));
  }
  return hash::siphash13(bytes);
}

}  // namespace gui
