#pragma once

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/json/json.h"
#include "usage/claude/parser.h"
#include "usage/codex/codex.h"
#include "usage/copilot/copilot.h"
#include "usage/gemini/gemini.h"
#include "usage/sample/saved.h"
#include "usage/scan/scanner.h"

// The saved form of the scanner's state, which the host keeps between runs:
// every record an object with its members in declaration order, each always
// written (absent as null). Reading skips unknown members and refuses the
// whole document on a missing required member, a member given twice or a
// value of the wrong type. Maps keyed by 64-bit call keys are objects with
// decimal member names; sets are arrays of integers; in maps and sets a
// repeated entry keeps the last value, since their order carries nothing.
namespace usage::scan {

// One saved root, as read back.
struct RootSaved {
  Agent agent = Agent::ClaudeCode;
  std::filesystem::path dir;
  std::optional<std::string> account;
  claude::ClaudeParser claude;
  gemini::GeminiParser gemini;
  copilot::CopilotParser copilot;
  std::unordered_set<uint64_t> codex;
};

// One saved file: a two-element array of its path and its state.
struct FileSaved {
  std::filesystem::path path;
  FileState state;
};

// The whole document, as read back.
struct CursorsSaved {
  uint32_t version = 0;
  int64_t saved_ms = 0;
  std::vector<RootSaved> roots;
  std::vector<FileSaved> files;
};

// The saved form of a modification time.
struct SavedTime {
  uint64_t secs_since_epoch = 0;
  uint32_t nanos_since_epoch = 0;
};

}  // namespace usage::scan

namespace json {

// A path travels as its text. Writers check UTF-8 before (the cursor
// document refuses a path that is not valid text rather than altering it).
template <>
struct Codec<std::filesystem::path> {
  static constexpr bool may_fail = false;
  static std::string expecting() { return "a string"; }
  static void read(Reader& r, NodeId id, std::filesystem::path& out) {
    std::string text;
    Codec<std::string>::read(r, id, text);
    out = std::filesystem::path(std::move(text));
  }
  static void write(Writer& w, const std::filesystem::path& v) { w.string(v.native()); }
};

// What a set of 64-bit keys writes.
inline const std::unordered_set<uint64_t>& key_items(const std::unordered_set<uint64_t>& v) { return v; }
inline std::vector<uint64_t> key_items(const usage::claude::ToolIds& v) { return v.ids(); }

// A set of 64-bit keys: an array of integers. `Set` has clear(),
// insert(uint64_t) and a key_items above.
template <typename Set>
struct KeySetCodec {
  static constexpr bool may_fail = false;
  static std::string expecting() { return "a sequence"; }
  static void read(Reader& r, NodeId id, Set& out) {
    const Node& n = r.node(id);
    if (n.kind != Kind::Array) r.invalid_type(id, expecting());
    out.clear();
    NodeId child = r.doc().first_child(id);
    for (uint32_t k = 0; k < n.count; ++k) {
      uint64_t v = 0;
      Codec<uint64_t>::read(r, child, v);
      out.insert(v);
      child = r.node(child).next;
    }
  }
  static void write(Writer& w, const Set& v) {
    w.begin_array();
    for (uint64_t item : key_items(v)) w.integer(item);
    w.end_array();
  }
};

template <>
struct Codec<std::unordered_set<uint64_t>> : KeySetCodec<std::unordered_set<uint64_t>> {};

// A call's tool uses, as any set of 64-bit keys.
template <>
struct Codec<usage::claude::ToolIds> : KeySetCodec<usage::claude::ToolIds> {};

// A map with text keys: an object; a repeated name keeps its last value.
template <typename T>
struct Codec<std::unordered_map<std::string, T>> {
  static constexpr bool may_fail = Codec<T>::may_fail;
  static std::string expecting() { return "a map"; }
  static void read(Reader& r, NodeId id, std::unordered_map<std::string, T>& out) {
    const Node& n = r.node(id);
    if (n.kind != Kind::Object) r.invalid_type(id, expecting());
    out.clear();
    NodeId key = id + 1;
    for (uint32_t k = 0; k < n.count; ++k) {
      const NodeId value = key + 1;
      T item{};
      Codec<T>::read(r, value, item);
      out.insert_or_assign(std::string(r.text(key)), std::move(item));
      key = r.node(value).next;
    }
  }
  static void write(Writer& w, const std::unordered_map<std::string, T>& v) {
    w.begin_object();
    for (const auto& [key, value] : v) {
      w.key(key);
      Codec<T>::write(w, value);
    }
    w.end_object();
  }
};

// A map with 64-bit keys: an object whose member names are the keys in
// decimal digits.
template <typename T>
struct Codec<std::unordered_map<uint64_t, T>> {
  static constexpr bool may_fail = Codec<T>::may_fail;
  static std::string expecting() { return "a map"; }
  static void read(Reader& r, NodeId id, std::unordered_map<uint64_t, T>& out) {
    const Node& n = r.node(id);
    if (n.kind != Kind::Object) r.invalid_type(id, expecting());
    out.clear();
    NodeId key = id + 1;
    for (uint32_t k = 0; k < n.count; ++k) {
      const NodeId value = key + 1;
      std::string_view name = r.text(key);
      uint64_t number = 0;
      bool digits = !name.empty() && name.find_first_not_of("0123456789") == std::string_view::npos;
      auto res = std::from_chars(name.data(), name.data() + name.size(), number);
      if (!digits || res.ec != std::errc() || res.ptr != name.data() + name.size()) {
        r.invalid_value(key, "a map key of decimal digits");
      }
      T item{};
      Codec<T>::read(r, value, item);
      out.insert_or_assign(number, std::move(item));
      key = r.node(value).next;
    }
  }
  static void write(Writer& w, const std::unordered_map<uint64_t, T>& v) {
    w.begin_object();
    for (const auto& [key, value] : v) {
      w.key(std::to_string(key));
      Codec<T>::write(w, value);
    }
    w.end_object();
  }
};

namespace detail_saved {
// The elements of an array of exactly `count` values, or a refusal.
inline NodeId tuple_start(Reader& r, NodeId id, uint32_t count, std::string_view what) {
  const Node& n = r.node(id);
  if (n.kind != Kind::Array) r.invalid_type(id, what);
  if (n.count != count) r.invalid_value(id, what);
  return r.doc().first_child(id);
}
}  // namespace detail_saved

template <>
struct Codec<usage::codex::RecentCall> {
  static constexpr bool may_fail = false;
  static std::string expecting() { return "an array of turn, response and sample"; }
  static void read(Reader& r, NodeId id, usage::codex::RecentCall& out) {
    NodeId at = detail_saved::tuple_start(r, id, 3, expecting());
    Codec<std::optional<std::string>>::read(r, at, out.turn);
    at = r.node(at).next;
    Codec<std::optional<std::string>>::read(r, at, out.response);
    at = r.node(at).next;
    Codec<usage::UsageSample>::read(r, at, out.sample);
  }
  static void write(Writer& w, const usage::codex::RecentCall& v) {
    w.begin_array();
    Codec<std::optional<std::string>>::write(w, v.turn);
    Codec<std::optional<std::string>>::write(w, v.response);
    Codec<usage::UsageSample>::write(w, v.sample);
    w.end_array();
  }
};

template <>
struct Describe<usage::scan::SavedTime> {
  using T = usage::scan::SavedTime;
  static constexpr auto record = json::record<T>("SystemTime", json::field("secs_since_epoch", &T::secs_since_epoch),
                                                 json::field("nanos_since_epoch", &T::nanos_since_epoch));
};

// "seen": [size, {"secs_since_epoch":…, "nanos_since_epoch":…}].
template <>
struct Codec<std::pair<uint64_t, usage::scan::FileTime>> {
  static constexpr bool may_fail = false;
  static std::string expecting() { return "an array of size and time"; }
  static void read(Reader& r, NodeId id, std::pair<uint64_t, usage::scan::FileTime>& out) {
    NodeId at = detail_saved::tuple_start(r, id, 2, expecting());
    Codec<uint64_t>::read(r, at, out.first);
    at = r.node(at).next;
    usage::scan::SavedTime t;
    Codec<usage::scan::SavedTime>::read(r, at, t);
    if (t.secs_since_epoch > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ||
        t.nanos_since_epoch >= 1'000'000'000u) {
      r.invalid_value(at, "a time after 1970 with nanoseconds below one second");
    }
    out.second = {static_cast<int64_t>(t.secs_since_epoch), t.nanos_since_epoch};
  }
  // Callers check first that the time is not before 1970.
  static void write(Writer& w, const std::pair<uint64_t, usage::scan::FileTime>& v) {
    w.begin_array();
    w.integer(v.first);
    Codec<usage::scan::SavedTime>::write(w,
                                         usage::scan::SavedTime{static_cast<uint64_t>(v.second.secs), v.second.nanos});
    w.end_array();
  }
};

template <>
struct Describe<usage::claude::CallState> {
  using T = usage::claude::CallState;
  static constexpr auto record = json::record<T>(
      "CallState", json::field("absolute", &T::absolute), json::field("cache_write_short", &T::cache_write_short),
      json::field("cache_write_long", &T::cache_write_long), json::field("tools", &T::tools),
      json::field("status", &T::status), json::field("last_ms", &T::last_ms));
};

// A Claude parser's calls: a map with 64-bit keys like any other.
template <>
struct Codec<usage::claude::CallTable> {
  static constexpr bool may_fail = Codec<usage::claude::CallState>::may_fail;
  static std::string expecting() { return "a map"; }
  static void read(Reader& r, NodeId id, usage::claude::CallTable& out) {
    std::unordered_map<uint64_t, usage::claude::CallState> calls;
    Codec<std::unordered_map<uint64_t, usage::claude::CallState>>::read(r, id, calls);
    out.clear();
    for (auto& [key, state] : calls) out.insert_or_assign(key, std::move(state));
  }
  static void write(Writer& w, const usage::claude::CallTable& v) {
    w.begin_object();
    for (const auto& [key, value] : v) {
      w.key(std::to_string(key));
      Codec<usage::claude::CallState>::write(w, value);
    }
    w.end_object();
  }
};

template <>
struct Describe<usage::claude::ClaudeParser> {
  using T = usage::claude::ClaudeParser;
  static constexpr auto record =
      json::record<T>("ClaudeParser", json::field("calls", &T::calls), json::field("last", &T::last),
                      json::field("requests", &T::requests), json::field("request_order", &T::request_order));
};

template <>
struct Describe<usage::codex::CodexParser> {
  using T = usage::codex::CodexParser;
  static constexpr auto record = json::record<T>(
      "CodexParser", json::field("thread", &T::thread), json::field("session", &T::session),
      json::field("project", &T::project), json::field("version", &T::version),
      json::field("service_tier", &T::service_tier), json::field("context_window", &T::context_window),
      json::field("model", &T::model), json::field("turn_models", &T::turn_models), json::field("turn", &T::turn),
      json::field("tools", &T::tools), json::field("searches", &T::searches), json::field("records", &T::records),
      json::field("records_start_ms", &T::records_start_ms), json::field("total", &T::total),
      json::field("total_usage", &T::total_usage), json::field("resets", &T::resets),
      json::field("segment_start_ms", &T::segment_start_ms), json::field("recent", &T::recent));
};

template <>
struct Describe<usage::gemini::GeminiParser> {
  using T = usage::gemini::GeminiParser;
  // "tools" came later: a state saved before it reads with none.
  static constexpr auto record = json::record<T>("GeminiParser", json::field("seen", &T::seen),
                                                 json::field("tools", &T::tools, json::Default | json::OmitEmpty));
};

template <>
struct Describe<usage::copilot::CopilotParser> {
  using T = usage::copilot::CopilotParser;
  static constexpr auto record = json::record<T>("CopilotParser", json::field("seen", &T::seen));
};

template <>
struct Describe<usage::gemini::ChatFile> {
  using T = usage::gemini::ChatFile;
  static constexpr auto record =
      json::record<T>("ChatFile", json::field("session", &T::session), json::field("project", &T::project));
};

template <>
struct Describe<usage::copilot::SessionFile> {
  using T = usage::copilot::SessionFile;
  static constexpr auto record =
      json::record<T>("SessionFile", json::field("session", &T::session), json::field("project", &T::project),
                      json::field("version", &T::version));
};

template <>
struct Describe<usage::scan::FramePlace> {
  using T = usage::scan::FramePlace;
  static constexpr auto record =
      json::record<T>("FramePlace", json::field("input", &T::input), json::field("decoded", &T::decoded));
};

template <>
struct Describe<usage::scan::FileState> {
  using T = usage::scan::FileState;
  // "frame" came later, and only compressed files past their first frame
  // have one: a state saved without it decodes from the start.
  static constexpr auto record = json::record<T>(
      "FileState", json::field("offset", &T::offset), json::field("codex", &T::codex),
      json::field("gemini", &T::gemini), json::field("copilot", &T::copilot), json::field("seen", &T::last),
      json::field("since_ms", &T::since_ms), json::field("frame", &T::frame, json::Default | json::OmitDefault));
};

template <>
struct Describe<usage::scan::RootSaved> {
  using T = usage::scan::RootSaved;
  static constexpr auto record = json::record<T>("RootSaved", json::field("agent", &T::agent),
                                                 json::field("dir", &T::dir), json::field("account", &T::account),
                                                 json::field("claude", &T::claude), json::field("gemini", &T::gemini),
                                                 json::field("copilot", &T::copilot), json::field("codex", &T::codex));
};

template <>
struct Codec<usage::scan::FileSaved> {
  static constexpr bool may_fail = false;
  static std::string expecting() { return "an array of path and file state"; }
  static void read(Reader& r, NodeId id, usage::scan::FileSaved& out) {
    NodeId at = detail_saved::tuple_start(r, id, 2, expecting());
    Codec<std::filesystem::path>::read(r, at, out.path);
    Codec<usage::scan::FileState>::read(r, r.node(at).next, out.state);
  }
  static void write(Writer& w, const usage::scan::FileSaved& v) {
    w.begin_array();
    Codec<std::filesystem::path>::write(w, v.path);
    Codec<usage::scan::FileState>::write(w, v.state);
    w.end_array();
  }
};

template <>
struct Describe<usage::scan::CursorsSaved> {
  using T = usage::scan::CursorsSaved;
  static constexpr auto record =
      json::record<T>("CursorsSaved", json::field("version", &T::version), json::field("saved_ms", &T::saved_ms),
                      json::field("roots", &T::roots), json::field("files", &T::files));
};

}  // namespace json
