/*
 * Turns theme.json into a Theme by starting from the defaults and overwriting one value at a time,
 * so a rejected entry costs nothing but its own value. Theme::load deals with the file and hands
 * the text to Theme::parse, which visits the JSON in a fixed order of keys and writes colours and
 * radii straight into the theme it returns. Problems are gathered as text on the way and not
 * logged there; apply_at_startup logs them later and publishes the radii, which must happen before
 * the first call of radii() to have an effect.
 */
#include "ui_tokens/theme.h"

#include <spdlog/spdlog.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>

#include "platform/json/document.h"
#include "platform/json/tree.h"
#include "platform/sys/error.h"
#include "platform/text/utf8.h"

namespace ui_tokens {
namespace {

// A value as compact JSON: numbers exactly as written, everything else
// written again without white space.
std::string compact(const json::Document& doc, json::NodeId id) {
  // Keeps the user's spelling in the message: 1e40 stays 1e40.
  if (doc.node(id).kind == json::Kind::Number) return std::string(doc.raw(id));
  return json::to_tree(doc, id).dump();
}

struct Members {
  const json::Document& doc;
  json::NodeId object;
  // Calls fn(key, value node) for each member, in file order.
  template <typename Fn>
  void each(Fn fn) const {
    const json::Node& obj = doc.node(object);
    json::NodeId key = doc.first_child(object);
    // Keys and values are siblings in one chain: a key's next is its value, and the value's next
    // is the following key. So count is the number of pairs, and an empty object runs no step.
    for (uint32_t i = 0; i < obj.count; ++i) {
      json::NodeId value = doc.node(key).next;
      fn(doc.string(key), value);
      key = doc.node(value).next;
    }
  }
};

bool is_string(const json::Document& doc, json::NodeId id) { return doc.node(id).kind == json::Kind::String; }
bool is_object(const json::Document& doc, json::NodeId id) { return doc.node(id).kind == json::Kind::Object; }

float* radius_field(Radii& r, std::string_view key) {
  // The prefix is optional for the corner radii, so card and radius_card reach the same field. The
  // strokes go by their bare name only, which is why radius_stroke_hairline gives null.
  if (key.starts_with("radius_")) {
    std::string_view k = key.substr(7);
    if (k == "stroke_hairline" || k == "stroke_wire_active") return nullptr;
    key = k;
  } else if (key == "stroke_hairline") {
    return &r.stroke_hairline;
  } else if (key == "stroke_wire_active") {
    return &r.stroke_wire_active;
  }
  struct Entry {
    std::string_view name;
    float Radii::*field;
  };
  static const Entry entries[] = {{"xs", &Radii::xs},       {"sm", &Radii::sm},     {"md", &Radii::md},
                                  {"lg", &Radii::lg},       {"xl", &Radii::xl},     {"frame", &Radii::frame},
                                  {"card", &Radii::card},   {"menu", &Radii::menu}, {"modal", &Radii::modal},
                                  {"input", &Radii::input}, {"pill", &Radii::pill}, {"chip", &Radii::chip}};
  for (auto& e : entries) {
    if (e.name == key) return &(r.*e.field);
  }
  return nullptr;
}

std::optional<double> finite_non_negative(const json::Document& doc, json::NodeId id) {
  if (doc.node(id).kind != json::Kind::Number) return std::nullopt;
  std::string_view raw = doc.raw(id);
  double v = 0;
  auto [ptr, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), v);
  // The whole text must be consumed, and a number beyond the range of double, such as 1e999, fails
  // here through ec.
  if (ec != std::errc() || ptr != raw.data() + raw.size() || !std::isfinite(v)) return std::nullopt;
  if (v < 0) return std::nullopt;  // negative zero compares equal to zero and passes
  // Radii are floats: a larger double would become infinity there.
  if (v > std::numeric_limits<float>::max()) return std::nullopt;
  return v;
}

}  // namespace

Theme Theme::parse(std::string_view text) {
  Theme theme;
  auto doc = json::Document::parse(text);
  if (!doc) {
    theme.problems.push_back("theme.json is not valid JSON: " + doc.error().text());
    return theme;
  }
  // Valid JSON of another kind, such as an array, gives the defaults without a problem.
  if (!is_object(*doc, doc->root())) return theme;
  Members top{*doc, doc->root()};
  // Scans all top-level members for each name, so problems come out in the order of the calls
  // below. If the members hold a name twice, fn runs for both and the later valid value wins.
  auto for_key = [&](std::string_view name, auto fn) {
    top.each([&](const std::string& key, json::NodeId value) {
      if (key == name) fn(value);
    });
  };
  auto& problems = theme.problems;

  for_key("mode", [&](json::NodeId v) {
    if (!is_string(*doc, v)) return;
    std::string mode = doc->string(v);
    if (mode == "dark") {
      theme.mode = ThemeMode::Dark;
    } else if (mode == "light") {
      theme.mode = ThemeMode::Light;
    } else if (mode == "system") {
      theme.mode = ThemeMode::System;
    } else {
      problems.push_back("unknown theme mode " + json::debug_quoted(mode));
    }
  });
  for (std::string_view key : {"light_palette", "dark_palette"}) {
    for_key(key, [&](json::NodeId v) {
      if (!is_string(*doc, v)) return;
      std::string name = doc->string(v);
      // The name is only checked: it selects nothing, and the palettes stay as they were.
      if (name != "korvale")
        problems.push_back("unknown " + std::string(key) + " " + json::debug_quoted(name) + "; using the default");
    });
  }
  for (std::string_view key : {"light_seed", "dark_seed"}) {
    for_key(key, [&](json::NodeId) { problems.push_back(std::string(key) + " is not supported yet; ignored"); });
  }
  for (std::string_view key : {"light", "dark"}) {
    Palette& palette = key == "light" ? theme.light : theme.dark;
    for_key(key, [&](json::NodeId obj) {
      if (!is_object(*doc, obj)) return;
      Members{*doc, obj}.each([&](const std::string& token, json::NodeId value) {
        // Stays empty both for a value that is not a string and for a malformed colour, so one
        // message covers both. It is tested before the token name, so an unknown token with a bad
        // value counts as a bad colour.
        std::optional<Color> c;
        if (is_string(*doc, value)) c = parse_hex(doc->string(value));
        if (!c) {
          problems.push_back("bad colour for " + std::string(key) + "." + token + ": " + compact(*doc, value));
          return;
        }
        if (!palette.set(token, *c)) problems.push_back("unknown colour token " + std::string(key) + "." + token);
      });
    });
  }
  for_key("radius", [&](json::NodeId obj) {
    if (!is_object(*doc, obj)) return;
    Members{*doc, obj}.each([&](const std::string& key, json::NodeId value) {
      auto number = finite_non_negative(*doc, value);
      if (!number) {
        problems.push_back("bad radius " + key + ": " + compact(*doc, value));
        return;
      }
      // Reached only with a valid number; stroke_halo with a string is reported as a bad radius
      // instead.
      if (key == "stroke_halo") {
        problems.push_back(key + " was retired with the zero-offset halo it measured (ADR 0032 §Spacing); ignored");
        return;
      }
      if (float* field = radius_field(theme.radii, key)) {
        *field = static_cast<float>(*number);
      } else {
        problems.push_back("unknown radius " + key);
      }
    });
  });
  return theme;
}

Theme Theme::load(const std::filesystem::path& path) {
  std::error_code ec;
  auto status = std::filesystem::status(path, ec);
  if (ec && (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory)) return Theme{};
  if (!ec && status.type() == std::filesystem::file_type::not_found) return Theme{};
  Theme fallback;
  // Caught before opening, because some platforms let a directory be opened for reading and fail
  // only at the read.
  if (!ec && std::filesystem::is_directory(status)) {
    fallback.problems.push_back("could not read theme: " + sys::Error::from_errno(EISDIR).message());
    return fallback;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // Copied at once, since later calls may change errno. ENOENT here means the file went away
    // after the status check and counts as missing; 0 means no cause was given, so EIO stands in.
    int err = errno;
    if (err == ENOENT) return Theme{};
    fallback.problems.push_back("could not read theme: " + sys::Error::from_errno(err ? err : EIO).message());
    return fallback;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    fallback.problems.push_back("could not read theme: " + sys::Error::from_errno(EIO).message());
    return fallback;
  }
  // The JSON parser checks UTF-8 inside strings; the whole file must be text.
  if (!::text::is_valid_utf8(text)) {
    fallback.problems.push_back("could not read theme: stream did not contain valid UTF-8");
    return fallback;
  }
  return parse(text);
}

// appearance_is_dark matters only under System. The reference is to a member, so the theme must
// outlive it.
const Palette& Theme::active_palette(bool appearance_is_dark) const {
  switch (mode) {
    case ThemeMode::Dark:
      return dark;
    case ThemeMode::Light:
      return light;
    case ThemeMode::System:
      break;
  }
  return appearance_is_dark ? dark : light;
}

void apply_at_startup(const Theme& theme) {
  for (auto& p : theme.problems) spdlog::warn("theme: {}", p);
  if (!publish_radii(theme.radii)) {
    spdlog::warn(
        "theme: the radii were already published, so theme.json's radius_* overrides are not in effect; something "
        "read them before start-up got here");
  }
}

}  // namespace ui_tokens
