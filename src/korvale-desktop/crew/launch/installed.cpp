/*
 * Keeps, for the whole process, where agent programs are looked up and which versions are known.
 * set_process_environment supplies the fallback PATH, set_lookup publishes the paths and agents
 * found by a recheck, and the resolve functions search whichever path search_path picks. Version
 * probes are bracketed by versions_probe_started and versions_probe_ended and store their answers
 * in between. Two counters let others notice change without comparing values: one moves with each
 * set_lookup, the other with each stored version and each finished probe.
 */
#include "korvale-desktop/crew/launch/installed.h"

#include <atomic>
#include <map>

#include "agents/probe/version.h"
#include "host_client/launcher.h"
#include "korvale-desktop/crew/manifests/manifests.h"
#include "korvale-desktop/desk/shared_state/guarded.h"
#include "platform/text/utf8.h"

namespace korvale_desktop::crew::launch {

namespace {

// Each process-wide value has its own lock: reads copy the value out, writes
// replace it whole, and no function holds two of these locks at once.
template <typename T>
using Shared = desk::shared_state::Guarded<T>;

// A static inside a function is made on first use, and the language makes that safe between
// threads, so the order in which files are initialized doesn't matter. The accessors below work
// the same way.
Shared<ProcessEnvironment>& process_environment() {
  static Shared<ProcessEnvironment> value;
  return value;
}
Shared<std::optional<std::string>>& login_path_value() {
  static Shared<std::optional<std::string>> value;
  return value;
}
Shared<std::optional<std::string>>& lookup_path_value() {
  static Shared<std::optional<std::string>> value;
  return value;
}
Shared<Installed>& found_value() {
  static Shared<Installed> value;
  return value;
}

// Goes up by one with each set_lookup, so an answer worked out under older paths can be
// recognized.
std::atomic<std::uint64_t>& generation_value() {
  static std::atomic<std::uint64_t> value{0};
  return value;
}

// Written by the versions probes, one entry at a time after its probe;
// made on the first store. `probed` tells which file answered.
struct KnownVersion {
  // An entry whose version is empty is still an answer: the program was asked about and no version
  // is known. No entry at all means nothing has been stored yet.
  std::optional<std::string> version;
  std::optional<std::string> probed;
};
using VersionMap = std::map<std::string, KnownVersion, std::less<>>;
Shared<std::optional<VersionMap>>& versions() {
  static Shared<std::optional<VersionMap>> value;
  return value;
}
// Moves after the map has been written, so whoever sees a new count also finds the new entry.
std::atomic<std::uint64_t>& stores_value() {
  static std::atomic<std::uint64_t> value{0};
  return value;
}
std::atomic<int>& probes_value() {
  static std::atomic<int> value{0};
  return value;
}

bool is_shell(const model::node::AgentPreset& preset) {
  return std::holds_alternative<model::node::preset::Shell>(preset);
}

}  // namespace

void set_process_environment(ProcessEnvironment environment) { process_environment().set(std::move(environment)); }
std::optional<std::string> process_path() { return process_environment().copy().path; }

// Takes the path as an argument and touches no shared value, so a new path can be scanned before
// it is published. The shell is left out. A preset without a manifest stays in the list as not
// installed.
Installed scan(const manifests::Manifests& manifests, const std::optional<std::string>& path) {
  auto list = std::make_shared<std::vector<std::pair<model::node::AgentPreset, bool>>>();
  for (const auto& preset : model::node::AgentPreset::built_in()) {
    if (is_shell(preset)) continue;
    const auto* manifest = manifests::find(manifests, preset.key());
    const bool installed =
        manifest != nullptr && agents::resolve::resolve_launch_in(manifest->program, path, std::nullopt).has_value();
    list->emplace_back(preset, installed);
  }
  return list;
}

Installed installed_agents(const manifests::Manifests& manifests) {
  // Null means that no scan has been kept; a list in which nothing is installed is not null and is
  // returned as it is.
  if (auto found = found_value().copy()) return found;
  // Two first callers may both scan; either result is a true answer.
  auto found = scan(manifests, process_path());
  found_value().set(found);
  return found;
}

void set_lookup(std::optional<std::string> login_path, std::optional<std::string> lookup_path, Installed found) {
  login_path_value().set(std::move(login_path));
  lookup_path_value().set(std::move(lookup_path));
  found_value().set(std::move(found));
  // Raised last, so a reader that sees the new number also sees the new paths.
  generation_value().fetch_add(1);
}

std::optional<std::string> login_path() { return login_path_value().copy(); }
std::optional<std::string> lookup_path() { return lookup_path_value().copy(); }

// Until a recheck of installed agents sets the lookup path, programs are
// looked up along this process's own PATH.
std::optional<std::string> search_path() {
  if (auto lookup = lookup_path()) return lookup;
  return process_path();
}

std::uint64_t lookup_generation() { return generation_value().load(); }

// Keeps the order of the built-in presets and picks those whose manifest has something in
// read_only.
std::vector<model::node::AgentPreset> read_only_presets(const manifests::Manifests& manifests) {
  std::vector<model::node::AgentPreset> presets;
  for (const auto& preset : model::node::AgentPreset::built_in()) {
    const auto* manifest = manifests::find(manifests, preset.key());
    if (manifest != nullptr && !manifest->read_only.empty()) presets.push_back(preset);
  }
  return presets;
}

// Replaces the whole entry, so the file noted by an earlier probe is forgotten as well.
void store_version(std::string program, std::optional<std::string> version) {
  versions().with([&](std::optional<VersionMap>& map) {
    if (!map) map.emplace();
    (*map)[std::move(program)] = KnownVersion{std::move(version), std::nullopt};
  });
  stores_value().fetch_add(1);
}

// The caller passes the generation its probe began under. If that was 4 and set_lookup has since
// made it 5, the answer is dropped and false returned, because it may describe a program that the
// new path no longer finds.
bool store_probed_version(std::string program, std::string probed, std::optional<std::string> version,
                          std::uint64_t generation) {
  const bool stored = versions().with([&](std::optional<VersionMap>& map) {
    if (generation_value().load() != generation) return false;
    if (!map) map.emplace();
    (*map)[std::move(program)] = KnownVersion{std::move(version), std::move(probed)};
    return true;
  });
  // Counted only when something was stored, so a dropped answer wakes nobody for nothing.
  if (stored) stores_value().fetch_add(1);
  return stored;
}

void versions_probe_started() { probes_value().fetch_add(1); }
void versions_probe_ended() {
  // The probe count drops before the store count moves, so someone woken by the store count no
  // longer sees this probe as running.
  probes_value().fetch_sub(1);
  stores_value().fetch_add(1);  // a launch that waited goes now, found or not
}

// With no probe running there is nothing to wait for, known or not. During a probe only a program
// with an entry is settled, even if the entry holds no version, in which case installed_version
// still gives nothing.
bool version_settled(std::string_view program) {
  if (probes_value().load() <= 0) return true;
  return versions().with([&](const std::optional<VersionMap>& map) { return map && map->contains(program); });
}

std::uint64_t versions_stored() { return stores_value().load(); }

// Empty both for an unknown program and for a version that came through store_version, which names
// no file.
std::optional<std::string> version_probed_from(std::string_view program) {
  return versions().with([&](const std::optional<VersionMap>& map) -> std::optional<std::string> {
    if (!map) return std::nullopt;
    auto it = map->find(program);
    return it == map->end() ? std::nullopt : it->second.probed;
  });
}

std::optional<std::string> installed_version(std::string_view program) {
  return versions().with([&](const std::optional<VersionMap>& map) -> std::optional<std::string> {
    if (!map) return std::nullopt;
    auto it = map->find(program);
    return it == map->end() ? std::nullopt : it->second.version;
  });
}

// False when no lowest version is given or the installed one is unknown, so a missing answer never
// counts as new enough.
bool installed_from(std::string_view program, const std::optional<std::string>& lowest) {
  if (!lowest) return false;
  const auto version = installed_version(program);
  return version && agents::version::at_least(*version, *lowest);
}

// Gives the lookup path only when it adds something: with both paths at /usr/bin the result is
// empty, with /usr/bin and /usr/bin:/opt/bin it is the longer one. If the process has no PATH, any
// valid lookup path is returned.
std::optional<std::string> widened_path() {
  auto lookup = lookup_path();
  if (!lookup || !text::is_valid_utf8(*lookup)) return std::nullopt;
  if (auto own = process_path(); own && *own == *lookup) return std::nullopt;
  return lookup;
}

std::expected<std::filesystem::path, agents::resolve::ResolveError> resolve(std::string_view program) {
  auto found = agents::resolve::search(program, search_path(), std::nullopt);
  // Whatever is not an executable is taken as the list of scripts met on the way, which goes into
  // the refusal.
  if (auto* file = std::get_if<agents::resolve::Executable>(&found)) return file->path;
  return std::unexpected(agents::resolve::refused(program, std::get<agents::resolve::Scripts>(found).found));
}

std::expected<agents::resolve::Resolved, agents::resolve::ResolveError> resolve_launch(std::string_view program) {
  return agents::resolve::resolve_launch_in(program, search_path(), std::nullopt);
}

// The tool is expected beside the host service's program, in the same folder. With the error code
// passed in, a path that can't be examined counts as no file instead of throwing.
std::optional<std::string> cli_path() {
  auto daemon = host_client::launcher::default_daemon_path(process_environment().copy().daemon_path);
  if (!daemon) return std::nullopt;
  const auto tool = daemon->parent_path() / "korvale";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(tool, ec)) return std::nullopt;
  return text::lossy_utf8(tool.native());
}

}  // namespace korvale_desktop::crew::launch
