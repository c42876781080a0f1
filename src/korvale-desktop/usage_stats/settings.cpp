#include "korvale-desktop/usage_stats/settings.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/json/document.h"

namespace korvale_desktop::usage_stats {
namespace {

constexpr std::string_view kMember = "usage_stats";
// The member's place when the whole file is written as an array, and the
// most fields such an array may hold.
constexpr std::uint32_t kArrayIndex = 6;
constexpr std::uint32_t kArrayFields = 9;

// The member's node: none when the document has no usable one.
std::optional<json::NodeId> member_node(const json::Document& doc) {
  const json::Node& root = doc.node(doc.root());
  if (root.kind == json::Kind::Array) {
    if (root.count > kArrayFields || root.count <= kArrayIndex) return std::nullopt;
    json::NodeId at = doc.first_child(doc.root());
    for (std::uint32_t i = 0; i < kArrayIndex; ++i) at = doc.node(at).next;
    return at;
  }
  if (root.kind != json::Kind::Object) return std::nullopt;
  std::optional<json::NodeId> found;
  json::NodeId key = doc.first_child(doc.root());
  std::string scratch;
  for (std::uint32_t i = 0; i < root.count; ++i) {
    const json::NodeId value = doc.node(key).next;
    if (doc.string(key, scratch) == kMember) {
      // The same member twice makes the whole file malformed.
      if (found) return std::nullopt;
      found = value;
    }
    key = doc.node(value).next;
  }
  return found;
}

}  // namespace

UsageStatsSettings bounded(UsageStatsSettings settings) {
  settings.raw_days = std::clamp(settings.raw_days, kFewestDays, kMostDays);
  settings.daily_days = std::max(std::clamp(settings.daily_days, kFewestDays, kMostDays), settings.raw_days);
  return settings;
}

UsageStatsSettings read_settings(std::string_view settings_text) {
  auto doc = json::Document::parse(settings_text);
  if (!doc) return {};
  const auto node = member_node(*doc);
  if (!node) return {};
  auto settings = json::read_node<UsageStatsSettings>(*doc, *node);
  if (!settings) return {};
  return bounded(*settings);
}

UsageStatsSettings load_settings(const std::filesystem::path& settings_file) {
  std::ifstream in(settings_file, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return {};
  return read_settings(text.str());
}

}  // namespace korvale_desktop::usage_stats
