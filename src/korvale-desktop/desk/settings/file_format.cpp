/*
 * Turns the text of settings.json into a Settings record and back, by way of FileForm, a private
 * mirror of the record whose member types carry the file's own rules. Reading parses the bytes
 * into a FileForm through the json descriptions below and then copies it over with settings_of;
 * writing goes the other way through form_of. A strict member that does not read fails the whole
 * text, while the two Lenient wrappers settle on a value of their own. A new setting has to be
 * added to the form, its description and both copy functions.
 */
#include "korvale-desktop/desk/settings/file_format.h"

#include <algorithm>

#include "platform/json/json.h"

namespace korvale_desktop::desk::settings {

// The raw days are clamped first because the daily days are then compared with the clamped value.
// With 5000 raw and 10 daily days, raw becomes 3650, daily is clamped to 10 and then raised to
// 3650.
UsageStatsSettings bounded(UsageStatsSettings settings) {
  settings.raw_days = std::clamp(settings.raw_days, kFewestDays, kMostDays);
  settings.daily_days = std::max(std::clamp(settings.daily_days, kFewestDays, kMostDays), settings.raw_days);
  return settings;
}

namespace file_format {
namespace {

using model::node::NoteTextSize;

// The note's size as the file spells it: a plain string only, never the
// {"small": null} form other enumerations also take.
enum class SizeWord : std::uint8_t { Small, Medium, Large, XLarge };

// Any well-formed value: "on" and "off" are themselves, the rest automatic.
struct LenientMinimap {
  MinimapMode mode = MinimapMode::Auto;
};

// Any well-formed value: a value that does not read as the record gives the
// defaults; one that does is bounded.
struct LenientUsageStats {
  UsageStatsSettings value;
};

// Mirrors NoteDefaults, except that the size is a SizeWord, which has a spelling in the file.
struct NoteForm {
  std::optional<SizeWord> text_size;
  bool mono = false;
  std::optional<std::string> text_color;
  std::optional<std::string> background;
};

// A member the text leaves out keeps the default given here, and settings_of copies it over the
// one in Settings, so the defaults of the two structs must agree.
struct FileForm {
  bool layers_beside_project = false;
  bool reduced_motion = false;
  std::optional<float> sidebar_width;
  bool sidebar_hidden = false;
  NoteForm note;
  LenientMinimap minimap;
  LenientUsageStats usage_stats;
  bool codex_linux_bridge_used = false;
  bool codex_linux_listeners_noticed = false;
};

}  // namespace
}  // namespace file_format
}  // namespace korvale_desktop::desk::settings

namespace forms = korvale_desktop::desk::settings::file_format;

template <>
struct json::Describe<forms::SizeWord> {
  using S = forms::SizeWord;
  // The spelling must match exactly: "Small" and "huge" both fail, and as text_size is a strict
  // member, the whole file fails with them.
  static constexpr auto enumeration =
      json::enumeration<S>("NoteTextSize",
                           {{S::Small, "small"}, {S::Medium, "medium"}, {S::Large, "large"}, {S::XLarge, "x_large"}})
          .only_strings();
};

template <>
struct json::Describe<korvale_desktop::desk::settings::UsageStatsSettings> {
  using T = korvale_desktop::desk::settings::UsageStatsSettings;
  // The order of the fields is also their position in the array form: [true, 14] sets enabled and
  // raw_days and leaves daily_days at 365.
  static constexpr auto record =
      json::record<T>("UsageStatsSettings", json::field("enabled", &T::enabled, json::Default),
                      json::field("raw_days", &T::raw_days, json::Default),
                      json::field("daily_days", &T::daily_days, json::Default))
          .with_array_form();
};

template <>
struct json::Codec<forms::LenientMinimap> {
  // Matches read below, which returns nothing and picks a mode for each kind of node. Broken JSON
  // inside the value still fails the file, as that is a fault of the text and not of the value.
  static constexpr bool may_fail = false;
  static std::string expecting() { return "any value"; }
  static void read(Reader& r, NodeId id, forms::LenientMinimap& out) {
    // The kind is looked at first, so that text is asked for strings alone; a number, null or
    // object gives Auto.
    out.mode = r.node(id).kind == Kind::String ? app_core::canvas::minimap::read_mode(r.text(id))
                                               : app_core::canvas::minimap::MinimapMode::Auto;
  }
  static void write(Writer& w, const forms::LenientMinimap& v) {
    w.string(app_core::canvas::minimap::mode_text(v.mode));
  }
};

template <>
struct json::Codec<forms::LenientUsageStats> {
  using Stats = korvale_desktop::desk::settings::UsageStatsSettings;
  static constexpr bool may_fail = false;
  static std::string expecting() { return "any value"; }
  static void read(Reader& r, NodeId id, forms::LenientUsageStats& out) {
    // The record is read on its own, with a result of its own, so a failure in it stays here and
    // does not fail the file.
    auto read = json::read_node<Stats>(r.doc(), id, false);
    // One bad field drops the whole record: with enabled "yes" and raw_days 30, the 30 is lost too
    // and the defaults of 90 and 365 stand.
    out.value = read ? korvale_desktop::desk::settings::bounded(*read) : Stats{};
  }
  // Writes the inner record directly, so the wrapper leaves no extra level in the file.
  static void write(Writer& w, const forms::LenientUsageStats& v) { json::write_to(w, v.value); }
};

template <>
struct json::Describe<forms::NoteForm> {
  using T = forms::NoteForm;
  static constexpr auto record =
      json::record<T>("NoteDefaults", json::field("text_size", &T::text_size, json::Default),
                      json::field("mono", &T::mono, json::Default),
                      json::field("text_color", &T::text_color, json::Default),
                      json::field("background", &T::background, json::Default))
          .with_array_form();
};

template <>
struct json::Describe<forms::FileForm> {
  using T = forms::FileForm;
  // This order is both the order of the written members and the meaning of each array position, so
  // moving a field or inserting one before the end changes how array texts read. An infinite or
  // NaN width is written as null and therefore reads back as no width.
  static constexpr auto record =
      json::record<T>("Settings", json::field("layers_beside_project", &T::layers_beside_project, json::Default),
                      json::field("reduced_motion", &T::reduced_motion, json::Default),
                      json::field("sidebar_width", &T::sidebar_width, json::Default | json::NonFiniteAsNull),
                      json::field("sidebar_hidden", &T::sidebar_hidden, json::Default),
                      json::field("note", &T::note, json::Default), json::field("minimap", &T::minimap, json::Default),
                      json::field("usage_stats", &T::usage_stats, json::Default),
                      json::field("codex_linux_bridge_used", &T::codex_linux_bridge_used, json::Default),
                      json::field("codex_linux_listeners_noticed", &T::codex_linux_listeners_noticed, json::Default))
          .with_array_form();
};

namespace korvale_desktop::desk::settings::file_format {
namespace {

// There is no default label, so a compiler that checks switches over enumerations can point out a
// size added later. The last return covers a value outside the named ones.
SizeWord word_of(NoteTextSize size) {
  switch (size) {
    case NoteTextSize::Small:
      return SizeWord::Small;
    case NoteTextSize::Medium:
      return SizeWord::Medium;
    case NoteTextSize::Large:
      return SizeWord::Large;
    case NoteTextSize::XLarge:
      return SizeWord::XLarge;
  }
  return SizeWord::Medium;
}

NoteTextSize size_of(SizeWord word) {
  switch (word) {
    case SizeWord::Small:
      return NoteTextSize::Small;
    case SizeWord::Medium:
      return NoteTextSize::Medium;
    case SizeWord::Large:
      return NoteTextSize::Large;
    case SizeWord::XLarge:
      return NoteTextSize::XLarge;
  }
  return NoteTextSize::Medium;
}

// A member forgotten here would be written with the form's default, whatever the record holds.
FileForm form_of(const Settings& s) {
  FileForm f;
  f.layers_beside_project = s.layers_beside_project;
  f.reduced_motion = s.reduced_motion;
  f.sidebar_width = s.sidebar_width;
  f.sidebar_hidden = s.sidebar_hidden;
  // No size leaves the form's member empty, which is written as null.
  if (s.note.text_size) f.note.text_size = word_of(*s.note.text_size);
  f.note.mono = s.note.mono;
  f.note.text_color = s.note.text_color;
  f.note.background = s.note.background;
  f.minimap.mode = s.minimap;
  f.usage_stats.value = s.usage_stats;
  f.codex_linux_bridge_used = s.codex_linux_bridge_used;
  f.codex_linux_listeners_noticed = s.codex_linux_listeners_noticed;
  return f;
}

// The inverse of form_of. The usage statistics arrive already bounded by their codec, so they are
// copied as they are.
Settings settings_of(const FileForm& f) {
  Settings s;
  s.layers_beside_project = f.layers_beside_project;
  s.reduced_motion = f.reduced_motion;
  s.sidebar_width = f.sidebar_width;
  s.sidebar_hidden = f.sidebar_hidden;
  if (f.note.text_size) s.note.text_size = size_of(*f.note.text_size);
  s.note.mono = f.note.mono;
  s.note.text_color = f.note.text_color;
  s.note.background = f.note.background;
  s.minimap = f.minimap.mode;
  s.usage_stats = f.usage_stats.value;
  s.codex_linux_bridge_used = f.codex_linux_bridge_used;
  s.codex_linux_listeners_noticed = f.codex_linux_listeners_noticed;
  return s;
}

}  // namespace

// A failed parse gives none, not the defaults, so that the store can tell a malformed file from
// one that really holds the defaults and keep the former aside.
std::optional<Settings> read(std::string_view bytes) {
  auto form = json::read<FileForm>(bytes);
  if (!form) return std::nullopt;
  return settings_of(*form);
}

std::string text(const Settings& settings) {
  // Non-finite widths are written as null, so the writer has nothing left
  // that it could refuse.
  return json::write_pretty(form_of(settings));
}

}  // namespace korvale_desktop::desk::settings::file_format
