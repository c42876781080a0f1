/*
 * Models each portal operation as a small value type, holds one of them in PortalOp's variant, and
 * tells the JSON library how each is spelled. Position in that variant is shared knowledge:
 * name(), supported_on_browser() and the index tags depend on it, so Variant, the tagged list near
 * the end and kFirstDeviceOp have to change together. Command-line words become keys through
 * parse_chord and targets through PortalSelector::parse, while JSON fills the same structs
 * directly and skips that parsing. Nothing here carries an operation out.
 */
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "bridge_wire/error.h"
#include "bridge_wire/portal_selector.h"
#include "platform/json/json.h"

// The operations an agent or the user runs on a portal's page. One
// operation is an object tagged by "op" with its members beside the tag.
namespace bridge_wire::portal {

// All four false is a plain key press. The flags are independent, so ctrl+shift sets two of them.
struct PortalModifiers {
  bool alt = false;
  bool control = false;
  bool meta = false;  // the Meta or Command key
  bool shift = false;
  friend bool operator==(const PortalModifiers&, const PortalModifiers&) = default;
};

// A key chord: the key's name ("Enter", "ArrowUp", "a") and its modifiers.
struct PortalKey {
  // parse_chord turns the names it knows into one spelling, so "esc" becomes "Escape", and keeps
  // others as typed. A key read from JSON gets no such treatment: "esc" stays "esc".
  std::string key;
  PortalModifiers modifiers;

  // One command-line word such as "ctrl+a" or "Shift+Tab". Fails with
  // ChordWithoutKey or ChordNotOneKey.
  static std::expected<PortalKey, Error> parse_chord(std::string_view chord);

  friend bool operator==(const PortalKey&, const PortalKey&) = default;
};

enum class ScrollDirection {
  Up,
  Down,
  Left,
  Right
};
enum class HardwareButton {
  Home,
  Lock,
  Side
};

// Adding an operation takes a struct with a defaulted comparison, a place in Variant, a record
// below, and an alt at the same place in the tagged list. A browser operation goes before Button
// and moves kFirstDeviceOp up by one; a device operation goes after Button and leaves it alone.
struct PortalOp {
  // open this address
  struct Navigate {
    std::string url;
    friend bool operator==(const Navigate&, const Navigate&) = default;
  };
  // No members: the variant's position alone tells it from the other empty operations, and two
  // Back values are always equal.
  struct Back {
    friend bool operator==(const Back&, const Back&) = default;
  };
  struct Forward {
    friend bool operator==(const Forward&, const Forward&) = default;
  };
  struct Reload {
    friend bool operator==(const Reload&, const Reload&) = default;
  };
  // open a tab (on this address) and show it
  struct TabNew {
    // Absent and empty are different values: only an absent url is left out of the JSON.
    std::optional<std::string> url;
    friend bool operator==(const TabNew&, const TabNew&) = default;
  };
  // show the tab at this index; 0 is the portal's own page
  struct TabSelect {
    uint32_t index = 0;
    friend bool operator==(const TabSelect&, const TabSelect&) = default;
  };
  // close the tab at this index; the hub refuses 0
  struct TabClose {
    // The default is the refused value, so a TabClose needs its index set; the type itself does
    // not check.
    uint32_t index = 0;
    friend bool operator==(const TabClose&, const TabClose&) = default;
  };
  struct Tabs {
    friend bool operator==(const Tabs&, const Tabs&) = default;
  };
  struct Info {
    friend bool operator==(const Info&, const Info&) = default;
  };
  struct Screenshot {
    friend bool operator==(const Screenshot&, const Screenshot&) = default;
  };
  struct Snapshot {
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
  };
  struct Click {
    // Left alone, this is a Ref with an empty elem_ref, since Ref comes first in the selector's
    // variant. Code that builds a Click has to fill it in.
    PortalSelector target;
    friend bool operator==(const Click&, const Click&) = default;
  };
  struct Fill {
    PortalSelector target;
    std::string value;
    friend bool operator==(const Fill&, const Fill&) = default;
  };
  // type text, into the focused element when no target is given
  struct Type {
    std::optional<PortalSelector> target;
    std::string text;
    friend bool operator==(const Type&, const Type&) = default;
  };
  struct SelectAll {
    // Absent is not the same as a default selector: nullopt names no target, a default one names
    // an empty ref.
    std::optional<PortalSelector> target;
    friend bool operator==(const SelectAll&, const SelectAll&) = default;
  };
  struct Clear {
    std::optional<PortalSelector> target;
    friend bool operator==(const Clear&, const Clear&) = default;
  };
  struct Hover {
    PortalSelector target;
    friend bool operator==(const Hover&, const Hover&) = default;
  };
  struct Focus {
    PortalSelector target;
    friend bool operator==(const Focus&, const Focus&) = default;
  };
  struct Select {
    PortalSelector target;
    std::string option;
    friend bool operator==(const Select&, const Select&) = default;
  };
  struct Check {
    PortalSelector target;
    bool on = false;
    friend bool operator==(const Check&, const Check&) = default;
  };
  // scroll the page, or the target, by this many pixels
  struct Scroll {
    ScrollDirection direction = ScrollDirection::Down;
    // Unsigned, so the direction holds the sign: 200 pixels upward is Up with 200. The default of
    // 0 asks for no movement.
    uint32_t pixels = 0;
    std::optional<PortalSelector> target;
    friend bool operator==(const Scroll&, const Scroll&) = default;
  };
  struct ScrollIntoView {
    PortalSelector target;
    friend bool operator==(const ScrollIntoView&, const ScrollIntoView&) = default;
  };
  struct Text {
    PortalSelector target;
    friend bool operator==(const Text&, const Text&) = default;
  };
  struct Html {
    friend bool operator==(const Html&, const Html&) = default;
  };
  struct Evaluate {
    std::string expression;
    friend bool operator==(const Evaluate&, const Evaluate&) = default;
  };
  struct LogsStart {
    friend bool operator==(const LogsStart&, const LogsStart&) = default;
  };
  struct Logs {
    friend bool operator==(const Logs&, const Logs&) = default;
  };
  struct Resize {
    uint32_t width = 0;
    uint32_t height = 0;
    friend bool operator==(const Resize&, const Resize&) = default;
  };
  // set the user agent to a named preset; none resets it
  struct Ua {
    std::optional<std::string> preset;
    friend bool operator==(const Ua&, const Ua&) = default;
  };
  struct Key {
    PortalKey key;
    friend bool operator==(const Key&, const Key&) = default;
  };
  // device operations from here on: no browser portal carries them out
  struct Button {
    // Button holds position 30 in Variant, which is the value of kFirstDeviceOp; whatever sits
    // before it counts as a browser operation.
    HardwareButton button = HardwareButton::Home;
    friend bool operator==(const Button&, const Button&) = default;
  };
  struct Launch {
    std::string app;
    friend bool operator==(const Launch&, const Launch&) = default;
  };
  struct Terminate {
    std::string app;
    friend bool operator==(const Terminate&, const Terminate&) = default;
  };
  struct Swipe {
    // Each end is a selector of its own, so a swipe may start at an element ref and end at a
    // point.
    PortalSelector from;
    PortalSelector to;
    friend bool operator==(const Swipe&, const Swipe&) = default;
  };
  struct Boot {
    friend bool operator==(const Boot&, const Boot&) = default;
  };
  struct Shutdown {
    friend bool operator==(const Shutdown&, const Shutdown&) = default;
  };
  struct Adb {
    // One element per argument, so an argument with a space in it stays whole and needs no quoting
    // here.
    std::vector<std::string> args;
    friend bool operator==(const Adb&, const Adb&) = default;
  };

  using Variant =
      std::variant<Navigate, Back, Forward, Reload, TabNew, TabSelect, TabClose, Tabs, Info, Screenshot, Snapshot,
                   Click, Fill, Type, SelectAll, Clear, Hover, Focus, Select, Check, Scroll, ScrollIntoView, Text, Html,
                   Evaluate, LogsStart, Logs, Resize, Ua, Key, Button, Launch, Terminate, Swipe, Boot, Shutdown, Adb>;
  // Counting from 0, Navigate is 0, Key 29, Button 30 and Adb 36. supported_on_browser() compares
  // this index with 30, so 29 passes and 30 does not. Inserting an alternative shifts every later
  // position and its index tag, so a peer that still uses the old order would take a number for a
  // different operation.
  Variant value;

  // Holds the first alternative, a Navigate with an empty url; there is no "no operation" state.
  PortalOp() = default;
  // Lets an alternative be passed where a PortalOp is wanted, as in PortalOp op =
  // PortalOp::Back{}. The first constraint keeps PortalOp itself out of this template, which would
  // otherwise beat the copy constructor for a non-const lvalue; the second rejects types the
  // variant cannot be built from.
  template <typename K>
  requires(!std::is_same_v<std::decay_t<K>, PortalOp> && std::is_constructible_v<Variant, K&&>)
      PortalOp(K&& alternative)
      : value(std::forward<K>(alternative)) {}

  // Null when another alternative is held. The pointer looks into value, so it is good only until
  // value is reassigned or this object is destroyed. A K that is not an alternative does not
  // compile.
  template <typename K>
  const K* get_if() const {
    return std::get_if<K>(&value);
  }

  // The operation's tag ("navigate" ... "adb").
  std::string_view name() const;
  // False for the seven device operations (button to adb), which no browser
  // portal carries out.
  bool supported_on_browser() const;

  // Compares positions first and members second, so Back and Forward differ though both are empty.
  friend bool operator==(const PortalOp&, const PortalOp&) = default;
};

// The catalogue position from which operations are device operations.
inline constexpr size_t kFirstDeviceOp = 30;

}  // namespace bridge_wire::portal

// The descriptions stand at global scope because a specialisation has to be declared in a
// namespace that encloses json. Each has to come before any code that would instantiate it, so a
// new one belongs in this header with its type.
template <>
struct json::Describe<bridge_wire::portal::PortalModifiers> {
  using T = bridge_wire::portal::PortalModifiers;
  // In the array form position replaces the name, so this order is part of the wire format:
  // control alone is [false,true,false,false].
  static constexpr auto record =
      json::record<T>("PortalModifiers", json::field("alt", &T::alt), json::field("control", &T::control),
                      json::field("meta", &T::meta), json::field("shift", &T::shift))
          .with_array_form();
};

template <>
struct json::Describe<bridge_wire::portal::PortalKey> {
  using T = bridge_wire::portal::PortalKey;
  // Both levels have an array form, so ctrl+a may also arrive as ["a",[false,true,false,false]].
  static constexpr auto record =
      json::record<T>("PortalKey", json::field("key", &T::key), json::field("modifiers", &T::modifiers))
          .with_array_form();
};

template <>
struct json::Describe<bridge_wire::portal::ScrollDirection> {
  using E = bridge_wire::portal::ScrollDirection;
  // The strings are the wire form, so reordering the enumerators does not alter the JSON, but
  // changing a string does.
  static constexpr auto enumeration =
      json::enumeration<E>("ScrollDirection",
                           {{E::Up, "up"}, {E::Down, "down"}, {E::Left, "left"}, {E::Right, "right"}})
          .only_strings();
};

template <>
struct json::Describe<bridge_wire::portal::HardwareButton> {
  using E = bridge_wire::portal::HardwareButton;
  static constexpr auto enumeration =
      json::enumeration<E>("HardwareButton", {{E::Home, "home"}, {E::Lock, "lock"}, {E::Side, "side"}}).only_strings();
};

template <>
struct json::Describe<bridge_wire::portal::PortalOp::Navigate> {
  using T = bridge_wire::portal::PortalOp::Navigate;
  // Lists the members only; the "op" tag comes from the tagged description of Variant. Together
  // they give {"op":"navigate","url":"..."}. The name "Navigate" is not the tag, which is the
  // lower-case word in that list.
  static constexpr auto record = json::record<T>("Navigate", json::field("url", &T::url));
};
template <>
struct json::Describe<bridge_wire::portal::PortalOp::Back> {
  // A record without fields leaves just the tag, {"op":"back"}.
  static constexpr auto record = json::record<bridge_wire::portal::PortalOp::Back>("Back");
};
template <>
struct json::Describe<bridge_wire::portal::PortalOp::Forward> {
  static constexpr auto record = json::record<bridge_wire::portal::PortalOp::Forward>("Forward");
};
template <>
struct json::Describe<bridge_wire::portal::PortalOp::Reload> {
  static constexpr auto record = json::record<bridge_wire::portal::PortalOp::Reload>("Reload");
};
template <>
struct json::Describe<bridge_wire::portal::PortalOp::TabNew> {
  using T = bridge_wire::portal::PortalOp::TabNew;
  // OmitAbsent drops url when there is none, so a new tab without an address is {"op":"tab_new"}
  // and not one with a null url.
  static constexpr auto record = json::record<T>("TabNew", json::field("url", &T::url, json::OmitAbsent));
};
template <>
struct json::Describe<bridge_wire::portal::PortalOp::TabSelect> {
  using T = bridge_wire::portal::PortalOp::TabSelect;
  static constexpr auto record = json::record<T>("TabSelect", json::field("index", &T::index));
};
template <>
struct json::Describe<bridge_wire::portal::PortalOp::TabClose> {
  using T = bridge_wire::portal::PortalOp::TabClose;
  static constexpr auto record = json::record<T>("TabClose", json::field("index", &T::index));
};
template <>
struct json::Describe<bridge_wire::portal::PortalOp::Tabs> {
  static constexpr auto record = json::record<bridge_wire::portal::PortalOp::Tabs>("Tabs");
};
template <>
struct json::Describe<bridge_wire::portal::PortalOp::Info> {
  static constexpr auto record = json::record<bridge_wire::portal::PortalOp::Info>("Info");
};
template <>
struct json::Describe<bridge_wire::portal::PortalOp::Screenshot> {
  static constexpr auto record = json::record<bridge_wire::portal::PortalOp::Screenshot>("Screenshot");
};
template <>
struct json::Describe<bridge_wire::portal::PortalOp::Snapshot> {
  static constexpr auto record = json::record<bridge_wire::portal::PortalOp::Snapshot>("Snapshot");
};
template <>
struct json::Describe<bridge_wire::portal::PortalOp::Click> {
  using T = bridge_wire::portal::PortalOp::Click;
  // The selector nests as an object with its own "kind" tag:
  // {"op":"click","target":{"kind":"ref","elem_ref":"e3"}}.
  static constexpr auto record = json::record<T>("Click", json::field("target", &T::target));
};
template <>
struct json::Describe<bridge_wire::portal::PortalOp::Fill> {
  using T = bridge_wire::portal::PortalOp::Fill;
  static constexpr auto record =
      json::record<T>("Fill", json::field("target", &T::target), json::field("value", &T::value));
};
template <>
struct json::Describe<bridge_wire::portal::PortalOp::Type> {
  using T = bridge_wire::portal::PortalOp::Type;
  // target has no OmitAbsent here, nor do the targets of SelectAll, Clear and Scroll or the preset
  // of Ua; TabNew's url is the one optional member treated that way.
  static constexpr auto record =
      json::record<T>("Type", json::field("target", &T::target), json::field("text", &T::text));
};
template <>
struct json::Describe<bridge_wire::portal::PortalOp::SelectAll> {
  using T = bridge_wire::portal::PortalOp::SelectAll;
  static constexpr auto record = json::record<T>("SelectAll", json::field("target", &T::target));
};
template <>
struct json::Describe<bridge_wire::portal::PortalOp::Clear> {
  using T = bridge_wire::portal::PortalOp::Clear;
  static constexpr auto record = json::record<T>("Clear", json::field("target", &T::target));
};
template <>
struct json::Describe<bridge_wire::portal::PortalOp::Hover> {
  using T = bridge_wire::portal::PortalOp::Hover;
  static constexpr auto record = json::record<T>("Hover", json::field("target", &T::target));
};
template <>
struct json::Describe<bridge_wire::portal::PortalOp::Focus> {
  using T = bridge_wire::portal::PortalOp::Focus;
  static constexpr auto record = json::record<T>("Focus", json::field("target", &T::target));
};
template <>
struct json::Describe<bridge_wire::portal::PortalOp::Select> {
  using T = bridge_wire::portal::PortalOp::Select;
  static constexpr auto record =
      json::record<T>("Select", json::field("target", &T::target), json::field("option", &T::option));
};
template <>
struct json::Describe<bridge_wire::portal::PortalOp::Check> {
  using T = bridge_wire::portal::PortalOp::Check;
  static constexpr auto record = json::record<T>("Check", json::field("target", &T::target), json::field("on", &T::on));
};
template <>
struct json::Describe<bridge_wire::portal::PortalOp::Scroll> {
  using T = bridge_wire::portal::PortalOp::Scroll;
  // direction travels as a word and pixels as a number, so 300 down is
  // {"op":"scroll","direction":"down","pixels":300} with target beside them.
  static constexpr auto record = json::record<T>("Scroll", json::field("direction", &T::direction),
                                                 json::field("pixels", &T::pixels), json::field("target", &T::target));
};
template <>
struct json::Describe<bridge_wire::portal::PortalOp::ScrollIntoView> {
  using T = bridge_wire::portal::PortalOp::ScrollIntoView;
  static constexpr auto record = json::record<T>("ScrollIntoView", json::field("target", &T::target));
};
template <>
struct json::Describe<bridge_wire::portal::PortalOp::Text> {
  using T = bridge_wire::portal::PortalOp::Text;
  static constexpr auto record = json::record<T>("Text", json::field("target", &T::target));
};
template <>
struct json::Describe<bridge_wire::portal::PortalOp::Html> {
  static constexpr auto record = json::record<bridge_wire::portal::PortalOp::Html>("Html");
};
template <>
struct json::Describe<bridge_wire::portal::PortalOp::Evaluate> {
  using T = bridge_wire::portal::PortalOp::Evaluate;
  static constexpr auto record = json::record<T>("Evaluate", json::field("expression", &T::expression));
};
template <>
struct json::Describe<bridge_wire::portal::PortalOp::LogsStart> {
  static constexpr auto record = json::record<bridge_wire::portal::PortalOp::LogsStart>("LogsStart");
};
template <>
struct json::Describe<bridge_wire::portal::PortalOp::Logs> {
  static constexpr auto record = json::record<bridge_wire::portal::PortalOp::Logs>("Logs");
};
template <>
struct json::Describe<bridge_wire::portal::PortalOp::Resize> {
  using T = bridge_wire::portal::PortalOp::Resize;
  static constexpr auto record =
      json::record<T>("Resize", json::field("width", &T::width), json::field("height", &T::height));
};
template <>
struct json::Describe<bridge_wire::portal::PortalOp::Ua> {
  using T = bridge_wire::portal::PortalOp::Ua;
  static constexpr auto record = json::record<T>("Ua", json::field("preset", &T::preset));
};
template <>
struct json::Describe<bridge_wire::portal::PortalOp::Key> {
  using T = bridge_wire::portal::PortalOp::Key;
  // "key" appears twice, once for the chord and once for the name inside it:
  // {"op":"key","key":{"key":"a","modifiers":{...}}}.
  static constexpr auto record = json::record<T>("Key", json::field("key", &T::key));
};
template <>
struct json::Describe<bridge_wire::portal::PortalOp::Button> {
  using T = bridge_wire::portal::PortalOp::Button;
  static constexpr auto record = json::record<T>("Button", json::field("button", &T::button));
};
template <>
struct json::Describe<bridge_wire::portal::PortalOp::Launch> {
  using T = bridge_wire::portal::PortalOp::Launch;
  static constexpr auto record = json::record<T>("Launch", json::field("app", &T::app));
};
template <>
struct json::Describe<bridge_wire::portal::PortalOp::Terminate> {
  using T = bridge_wire::portal::PortalOp::Terminate;
  static constexpr auto record = json::record<T>("Terminate", json::field("app", &T::app));
};
template <>
struct json::Describe<bridge_wire::portal::PortalOp::Swipe> {
  using T = bridge_wire::portal::PortalOp::Swipe;
  static constexpr auto record = json::record<T>("Swipe", json::field("from", &T::from), json::field("to", &T::to));
};
template <>
struct json::Describe<bridge_wire::portal::PortalOp::Boot> {
  static constexpr auto record = json::record<bridge_wire::portal::PortalOp::Boot>("Boot");
};
template <>
struct json::Describe<bridge_wire::portal::PortalOp::Shutdown> {
  static constexpr auto record = json::record<bridge_wire::portal::PortalOp::Shutdown>("Shutdown");
};
template <>
struct json::Describe<bridge_wire::portal::PortalOp::Adb> {
  using T = bridge_wire::portal::PortalOp::Adb;
  static constexpr auto record = json::record<T>("Adb", json::field("args", &T::args));
};

// Listed in catalogue order, so a kind's position here is its index tag.
template <>
struct json::Describe<bridge_wire::portal::PortalOp::Variant> {
  using O = bridge_wire::portal::PortalOp;
  // The tag sits in the same object as the members, so no operation may have a member called "op".
  // Peers send these words, so changing one breaks them. Index tags let a number stand for a word:
  // 0 for "navigate", 36 for "adb". The order has to match Variant, or an index tag and
  // value.index() would name different operations.
  static constexpr auto tagged =
      json::internally_tagged<O::Variant>(
          "PortalOp", "op", json::alt<O::Navigate>("navigate"), json::alt<O::Back>("back"),
          json::alt<O::Forward>("forward"), json::alt<O::Reload>("reload"), json::alt<O::TabNew>("tab_new"),
          json::alt<O::TabSelect>("tab_select"), json::alt<O::TabClose>("tab_close"), json::alt<O::Tabs>("tabs"),
          json::alt<O::Info>("info"), json::alt<O::Screenshot>("screenshot"), json::alt<O::Snapshot>("snapshot"),
          json::alt<O::Click>("click"), json::alt<O::Fill>("fill"), json::alt<O::Type>("type"),
          json::alt<O::SelectAll>("select_all"), json::alt<O::Clear>("clear"), json::alt<O::Hover>("hover"),
          json::alt<O::Focus>("focus"), json::alt<O::Select>("select"), json::alt<O::Check>("check"),
          json::alt<O::Scroll>("scroll"), json::alt<O::ScrollIntoView>("scroll_into_view"), json::alt<O::Text>("text"),
          json::alt<O::Html>("html"), json::alt<O::Evaluate>("evaluate"), json::alt<O::LogsStart>("logs_start"),
          json::alt<O::Logs>("logs"), json::alt<O::Resize>("resize"), json::alt<O::Ua>("ua"), json::alt<O::Key>("key"),
          json::alt<O::Button>("button"), json::alt<O::Launch>("launch"), json::alt<O::Terminate>("terminate"),
          json::alt<O::Swipe>("swipe"), json::alt<O::Boot>("boot"), json::alt<O::Shutdown>("shutdown"),
          json::alt<O::Adb>("adb"))
          .with_array_form()
          .with_index_tags();
};
template <>
struct json::Describe<bridge_wire::portal::PortalOp> {
  // Reads and writes value in place of the wrapper, so the JSON shows {"op":"back"} and no "value"
  // member.
  static constexpr auto transparent = &bridge_wire::portal::PortalOp::value;
};
