#include "platform/gui/access.h"

#include <cstring>

namespace gui {

std::string_view role_name(Role role) {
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

namespace {

uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  uint64_t v0 = 0x736f6d6570736575ull, v1 = 0x646f72616e646f6dull, v2 = 0x6c7967656e657261ull,
           v3 = 0x7465646279746573ull;
  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
  void compress(uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

}  // namespace

uint64_t access_child_id(uint64_t parent, uint64_t node) {
  // SipHash-1-3, key zero, over the 16 little-endian bytes of both ids.
  SipState s;
  s.compress(parent);
  s.compress(node);
  s.compress(uint64_t{16} << 56);
  s.v2 ^= 0xff;
  for (int i = 0; i < 3; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace gui
