/*
 * Judges whether managed settings restrict Codex, from two sources. codex_cloud_managed scans a
 * Codex home for cached cloud bundles, and its answer enters codex_managed as cloud_may_apply,
 * next to the two managed files as already read. Evidence that cannot be read or parsed is never
 * taken as absence, so doubt ends in CannotCheck, NotChecked or true.
 */
#include "agents/codex_config/requirements.h"

#include <sys/stat.h>

#include <array>
#include <optional>
#include <system_error>
#include <vector>

#include <toml++/toml.h>

#include "agents/codex_config/layers.h"
#include "agents/outside_files/parse_toml.h"
#include "platform/json/tree.h"
#include "platform/text/utf8.h"

namespace agents::launch {

namespace {

// The order is part of the result: codex_managed reports the earliest of these keys that it finds.
// The size is written out, so removing an entry without lowering it leaves an empty key at the
// end.
constexpr std::array<std::string_view, 10> kRestrictingKeys = {
    "managed_allowed_domains_only", "allowed_domains", "allowed_permission_profiles", "domains", "network_proxy",
    "default_permissions", "sandbox_mode", "project_root_markers", "experimental_network", "network",
};

}  // namespace

CodexManaged codex_managed(std::string_view os, const outside_files::FileText& requirements,
                           const outside_files::FileText& managed_config, bool cloud_may_apply) {
  using State = outside_files::FileText::State;
  // Off Linux the contents are not looked at: a file that is present, even unreadable, is enough
  // for NotChecked.
  if (os != "linux") {
    const bool present = requirements.state != State::Missing || managed_config.state != State::Missing;
    if (cloud_may_apply || present) return {CodexManaged::NotChecked{}};
    return {CodexManaged::Unmanaged{}};
  }
  // This comes before the files are looked at, so on Linux a possible cloud requirement hides even
  // a restricting key in them.
  if (cloud_may_apply) return {CodexManaged::CannotCheck{}};
  bool unreadable = false;
  std::vector<toml::table> tables;
  for (const outside_files::FileText* file : {&requirements, &managed_config}) {
    if (file->state == State::Missing) continue;
    if (file->state == State::Unreadable) {
      // Only noted here, because a restricting key in the other file is the more definite answer
      // and wins over CannotCheck.
      unreadable = true;
      continue;
    }
    if (auto table = outside_files::parse_toml(file->text)) {
      tables.push_back(std::move(*table));
    } else {
      unreadable = true;
    }
  }
  // Keys form the outer loop, so key order beats file order: "domains" in the second file is
  // reported before "sandbox_mode" in the first.
  for (std::string_view key : kRestrictingKeys) {
    for (const toml::table& table : tables) {
      if (has_key(table, key)) return {CodexManaged::Restricts{std::string(key)}};
    }
  }
  if (unreadable) return {CodexManaged::CannotCheck{}};
  return {CodexManaged::Unmanaged{}};
}

}  // namespace agents::launch

namespace agents::native {

namespace fs = std::filesystem;

namespace {

bool is_cache_name(const std::string& name) {
  return name == "cloud-config-bundle-cache.json" ||
         (name.starts_with("managed-config-") && name.ends_with(".json"));
}

// A missing table, a missing list or a wrong type gives false, which the caller reads as "not
// shown to be empty".
bool empty_array_at(const json::Tree& bundle, const char* table) {
  if (!bundle.is_object()) return false;
  auto t = bundle.find(table);
  if (t == bundle.end() || !t->is_object()) return false;
  auto list = t->find("enterprise_managed");
  return list != t->end() && list->is_array() && list->empty();
}

// A cache file holds requirements unless both of its lists are present and empty.
bool holds_requirements(const fs::path& file) {
  const outside_files::FileText read = outside_files::read_text(file);
  if (read.state != outside_files::FileText::State::Text) return true;
  auto tree = json::parse_tree(read.text);
  if (!tree) return true;
  // Without a "signed_payload" object holding a "bundle", this stays without the two tables, and
  // the file counts as holding requirements.
  json::Tree bundle;
  if (tree->is_object()) {
    auto payload = tree->find("signed_payload");
    if (payload != tree->end() && payload->is_object()) {
      auto found = payload->find("bundle");
      if (found != payload->end()) bundle = *found;
    }
  }
  return !(empty_array_at(bundle, "requirements_toml") && empty_array_at(bundle, "config_toml"));
}

}  // namespace

bool codex_cloud_managed(const fs::path& codex_home) {
  std::error_code ec;
  fs::directory_iterator it(codex_home, ec);
  if (ec) {
    // The listing failed: a home that exists but cannot be listed gives true, one that does not
    // exist gives false.
    struct stat st {};
    return ::stat(codex_home.c_str(), &st) == 0;
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return true;
    const std::string name = text::lossy_utf8(it->path().filename().native());
    if (!is_cache_name(name)) continue;
    if (holds_requirements(it->path())) return true;
  }
  // A failed increment leaves the end iterator and so ends the loop; the error still in ec turns
  // the answer to true.
  return ec.operator bool();
}

}  // namespace agents::native
