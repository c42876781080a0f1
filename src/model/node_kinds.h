#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "host_wire/bridge.h"
#include "model/internal/finite_record.h"
#include "platform/json/json.h"

// The small value types a canvas node holds: its kind, the look of a note's
// text, a project file's tab, a portal's browser profile and device, and the
// points of a stroke.
// Texts are matched exactly on reading: no aliases, no other case.
namespace model::node {

// Declaration order is the order the reader's error lists them in.
enum class NodeKind : uint8_t {
  Terminal,
  MarkdownNote,
  FileTree,
  ProjectFile,
  Rectangle,
  Stroke,
  Label,
  TextBlock,
  Portal,
};

// The four drawing kinds take part in no connection.
bool is_drawing(NodeKind kind);
// The note and the two file kinds: what a terminal takes as context.
bool is_content(NodeKind kind);
// Only terminals and the two file kinds may run on an attached machine.
bool may_run_remote(NodeKind kind);

// Also the note text size of the desktop settings.
enum class NoteTextSize : uint8_t {
  Small,
  Medium,
  Large,
  XLarge,
};

// The look of one note's text; an absent member falls back to the desktop's
// note defaults. The empty style (all absent) is left out of a node.
struct NoteStyle {
  std::optional<NoteTextSize> text_size;
  std::optional<bool> mono;
  std::optional<std::string> text_color;

  bool empty() const { return !text_size && !mono && !text_color; }
  friend bool operator==(const NoteStyle&, const NoteStyle&) = default;
};

// The tab a project file shows: its text, its changes not staged, or its
// staged changes (the band's "Text", "Diff" and "Staged").
enum class FileView : uint8_t {
  Text,
  Diff,
  Staged,
};

// Which browser profile a portal's page uses. The same type travels in the
// portal entries of the bridge topology.
using PortalProfile = host_wire::bridge::PortalProfile;

// The device a portal stands for, each naming the device within its kind;
// written as {"ios": "..."}, {"android_serial": "..."}, {"android_avd": "..."}.
namespace device {
struct Ios {
  std::string name;
  friend bool operator==(const Ios&, const Ios&) = default;
};
struct AndroidSerial {
  std::string serial;
  friend bool operator==(const AndroidSerial&, const AndroidSerial&) = default;
};
struct AndroidAvd {
  std::string name;
  friend bool operator==(const AndroidAvd&, const AndroidAvd&) = default;
};
}  // namespace device

struct PortalDevice : std::variant<device::Ios, device::AndroidSerial, device::AndroidAvd> {
  using variant::variant;
};

// One point of a drawn stroke.
struct StoredPoint {
  float x = 0;
  float y = 0;
  friend bool operator==(const StoredPoint&, const StoredPoint&) = default;
};

// A point that is not finite is written as 0 in that coordinate.
bool is_finite(const StoredPoint& point);
void make_finite(StoredPoint& point);

}  // namespace model::node

template <>
struct json::Describe<model::node::NodeKind> {
  using K = model::node::NodeKind;
  static constexpr auto enumeration = json::enumeration<K>("NodeKind", {{K::Terminal, "terminal"},
                                                                        {K::MarkdownNote, "markdown_note"},
                                                                        {K::FileTree, "file_tree"},
                                                                        {K::ProjectFile, "project_file"},
                                                                        {K::Rectangle, "rectangle"},
                                                                        {K::Stroke, "stroke"},
                                                                        {K::Label, "label"},
                                                                        {K::TextBlock, "text_block"},
                                                                        {K::Portal, "portal"}});
};

template <>
struct json::Describe<model::node::NoteTextSize> {
  using S = model::node::NoteTextSize;
  static constexpr auto enumeration = json::enumeration<S>(
      "NoteTextSize", {{S::Small, "small"}, {S::Medium, "medium"}, {S::Large, "large"}, {S::XLarge, "x_large"}});
};

template <>
struct json::Describe<model::node::FileView> {
  using V = model::node::FileView;
  static constexpr auto enumeration =
      json::enumeration<V>("FileView", {{V::Text, "text"}, {V::Diff, "diff"}, {V::Staged, "staged"}});
};

template <>
struct json::Describe<model::node::NoteStyle> {
  using T = model::node::NoteStyle;
  static constexpr auto record = json::record<T>("NoteStyle", json::field("text_size", &T::text_size, json::OmitAbsent),
                                                 json::field("mono", &T::mono, json::OmitAbsent),
                                                 json::field("text_color", &T::text_color, json::OmitAbsent))
                                     .with_array_form();
};

template <>
struct json::Describe<model::node::device::Ios> {
  static constexpr auto transparent = &model::node::device::Ios::name;
};
template <>
struct json::Describe<model::node::device::AndroidSerial> {
  static constexpr auto transparent = &model::node::device::AndroidSerial::serial;
};
template <>
struct json::Describe<model::node::device::AndroidAvd> {
  static constexpr auto transparent = &model::node::device::AndroidAvd::name;
};
template <>
struct json::Describe<model::node::PortalDevice> {
  static constexpr auto tagged = json::externally_tagged<model::node::PortalDevice>(
      "PortalDevice", json::alt<model::node::device::Ios>("ios"),
      json::alt<model::node::device::AndroidSerial>("android_serial"),
      json::alt<model::node::device::AndroidAvd>("android_avd"));
};

template <>
struct json::Describe<model::node::StoredPoint> {
  using T = model::node::StoredPoint;
  static constexpr auto record =
      json::record<T>("StoredPoint", json::field("x", &T::x), json::field("y", &T::y)).with_exact_array_form();
};
template <>
struct json::Codec<model::node::StoredPoint> : model::internal::FiniteRecord<model::node::StoredPoint> {};
