/*
 * Turns the remembered hosts into bytes and back, and decides which of them survive a load.
 * Loading runs from the file through decode, which checks form and schema, to keep, which prunes
 * by age and by the machines in use; encode goes the other way and trims until the bytes fit. A
 * text that does not decode is moved aside before an empty result is returned, and kept_in_place
 * tells the caller that the path still holds something that was not understood. No state is held
 * between calls.
 */
#include "korvale-desktop/crew/census/remembered.h"

#include "korvale-desktop/crew/census/load.h"

#include <algorithm>

#include "app_core/names.h"
#include "app_core/registry/registry_ops.h"
#include "diag/logging.h"
#include "platform/json/json.h"
#include "store/file_io.h"
#include "store/versioned.h"

namespace korvale_desktop::crew::census {
namespace {

constexpr std::string_view kLog = "korvale_desktop::crew::census";

// The file's "hosts": like any map of free keys, except that of a key
// given twice the later value counts.
struct Hosts {
  HostMap by_key;
};

struct File {
  std::uint32_t schema = kSchema;
  Hosts hosts;
};

}  // namespace
}  // namespace korvale_desktop::crew::census

// Walks the nodes itself instead of handing the object to the map's codec, so that a repeated key
// replaces the earlier entry. Writing and the wording of errors still go through the map's codec.
template <>
struct json::Codec<korvale_desktop::crew::census::Hosts> {
  using Map = korvale_desktop::crew::census::HostMap;
  static constexpr bool may_fail = Codec<Map>::may_fail;
  static std::string expecting() { return Codec<Map>::expecting(); }
  static void read(Reader& r, NodeId id, korvale_desktop::crew::census::Hosts& out) {
    const Node& n = r.node(id);
    if (n.kind != Kind::Object) r.invalid_type(id, expecting());
    out.by_key.clear();
    // The nodes lie flat: the first key follows the object's own node and each value follows its
    // key. The value's next then leads past everything nested in it to the following key.
    NodeId key = id + 1;
    for (uint32_t k = 0; k < n.count; ++k) {
      const NodeId value = key + 1;
      // A new set for each entry: fields left out of a later duplicate get their defaults, not the
      // earlier entry's values.
      korvale_desktop::crew::census::HostSet host;
      Codec<korvale_desktop::crew::census::HostSet>::read(r, value, host);
      out.by_key.insert_or_assign(std::string(r.text(key)), std::move(host));
      key = r.node(value).next;
    }
  }
  static void write(Writer& w, const korvale_desktop::crew::census::Hosts& v) { Codec<Map>::write(w, v.by_key); }
};

template <>
struct json::Describe<korvale_desktop::crew::census::File> {
  using T = korvale_desktop::crew::census::File;
  static constexpr auto record =
      json::record<T>("File", json::field("schema", &T::schema), json::field("hosts", &T::hosts));
};

namespace korvale_desktop::crew::census {

std::string machine(std::string_view host) { return app_core::registry_ops::machine(host); }

std::string Target::machine() const {
  // Qualified, because a plain machine here would find this member function instead of the free
  // one.
  if (const auto* ssh = std::get_if<target::Ssh>(this)) return census::machine(ssh->host);
  return "wsl:" + app_core::names::ascii_lower(std::get<target::Wsl>(*this).distro);
}

std::string Target::label() const {
  if (const auto* ssh = std::get_if<target::Ssh>(this)) return ssh->host;
  return "WSL " + std::get<target::Wsl>(*this).distro;
}

void keep(HostMap& hosts, std::uint64_t now_ms, const std::set<std::string>& in_use) {
  std::erase_if(hosts, [&](const auto& entry) {
    const HostSet& host = entry.second;
    // Both times are unsigned, so subtracting a later seen_at would wrap to a huge age and drop a
    // host just seen.
    const std::uint64_t age = now_ms > host.seen_at ? now_ms - host.seen_at : 0;
    // The match is on the target's machine name, not the map key, so in_use must hold names in
    // that same lower-cased form.
    return age > kMaxAgeMs || !in_use.contains(host.target.machine());
  });
}

Loaded load(const std::filesystem::path& state_folder, std::uint64_t now_ms, const std::set<std::string>& in_use) {
  const std::filesystem::path path = state_folder / kFileName;
  auto text = store::read_file(path);
  if (!text) {
    // There but unreadable (its mode, a folder in its place): what it holds
    // is unknown, so it stays and is not written over.
    diag::warn(kLog, "remote agents as last seen: not read", {{"error", text.error().text()}});
    return {.hosts = {}, .kept_in_place = true};
  }
  // Read without error but no text: there is no file, so nothing has to be moved aside.
  if (!*text) return {};
  auto hosts = decode(**text);
  if (!hosts) {
    // Moved aside before the empty result goes back; otherwise the caller's next write would
    // replace a text nobody could read.
    auto moved = store::quarantine(path);
    if (!moved) {
      diag::warn(kLog, "remote agents as last seen: not moved aside", {{"error", moved.error().text()}});
      return {.hosts = {}, .kept_in_place = true};
    }
    diag::info(kLog, "remote agents as last seen: moved aside", {{"path", moved->string()}});
    return {};
  }
  keep(*hosts, now_ms, in_use);
  return {.hosts = std::move(*hosts), .kept_in_place = false};
}

HostMap read(const std::filesystem::path& state_folder, std::uint64_t now_ms, const std::set<std::string>& in_use) {
  return load(state_folder, now_ms, in_use).hosts;
}

std::optional<HostMap> decode(std::string_view text) {
  auto file = json::read<File>(text);
  if (!file) {
    diag::warn(kLog, "remote agents as last seen: unreadable", {{"error", file.error().text()}});
    return std::nullopt;
  }
  // Checked only after the whole text fitted File, so another schema with a different shape is
  // reported as unreadable instead. The result is the same.
  if (file->schema != kSchema) {
    diag::warn(kLog, "remote agents as last seen: another schema", {{"schema", file->schema}});
    return std::nullopt;
  }
  return std::move(file->hosts.by_key);
}

std::string encode(HostMap hosts) {
  for (auto& [key, host] : hosts) {
    if (host.agents.size() > kMaxAgents) host.agents.resize(kMaxAgents);
  }
  File file{.schema = kSchema, .hosts = {std::move(hosts)}};
  std::string bytes = json::write(file);
  auto& by_key = file.hosts.by_key;
  // The whole file is written anew after each drop to measure it. The loop ends at the latest with
  // no hosts left, even when a single host is over the limit by itself.
  while (bytes.size() > kMaxFileBytes && !by_key.empty()) {
    // min_element keeps the first of equal values: the first key.
    by_key.erase(std::min_element(by_key.begin(), by_key.end(), [](const auto& a, const auto& b) {
      return a.second.seen_at < b.second.seen_at;
    }));
    bytes = json::write(file);
  }
  return bytes;
}

}  // namespace korvale_desktop::crew::census
