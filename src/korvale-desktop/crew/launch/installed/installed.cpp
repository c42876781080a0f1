/*
 * Answers which agent programs are installed, where they are and what versions they have, from
 * values behind separate locks and three atomic counters. A recheck hands in new paths and a new
 * scan through set_lookup, which then raises the generation. A version probe passes back the
 * generation it began under, so a late answer along an older path is dropped. Launches ask
 * version_settled before they rely on a version, and the count of stores tells those that wait
 * when to ask again.
 */
#include "korvale-desktop/crew/launch/installed/installed.h"

#include "agents/probe/version.h"
#include "host_client/launcher.h"
#include "korvale-desktop/crew/manifests/manifests.h"
#include "platform/text/utf8.h"

namespace korvale_desktop::crew::launch {

namespace {

bool is_shell(const model::node::AgentPreset& preset) {
  return std::holds_alternative<model::node::preset::Shell>(preset);
}

}  // namespace

ProgramLookup::ProgramLookup(ProcessEnvironment environment) : process_environment_(std::move(environment)) {}

void ProgramLookup::set_process_environment(ProcessEnvironment environment) {
  process_environment_.set(std::move(environment));
}
std::optional<std::string> ProgramLookup::process_path() const { return process_environment_.copy().path; }

Installed scan(const manifests::Manifests& manifests, const std::optional<std::string>& path) {
  auto list = std::make_shared<std::vector<std::pair<model::node::AgentPreset, bool>>>();
  for (const auto& preset : model::node::AgentPreset::built_in()) {
    if (is_shell(preset)) continue;
    const auto* manifest = manifests::find(manifests, preset.key());
    // A missing manifest gives false before its program is read. The kind stays listed, so
    // positions follow the built-in list less Shell.
    const bool installed =
        manifest != nullptr && agents::resolve::resolve_launch_in(manifest->program, path, std::nullopt).has_value();
    list->emplace_back(preset, installed);
  }
  return list;
}

Installed ProgramLookup::installed_agents(const manifests::Manifests& manifests) {
  // Null means nothing is kept yet, so a set_lookup that passes a null scan makes the next call
  // scan again.
  if (auto found = found_.copy()) return found;
  // Two first callers may both scan; either result is a true answer.
  auto found = scan(manifests, process_path());
  found_.set(found);
  return found;
}

void ProgramLookup::set_lookup(std::optional<std::string> login_path, std::optional<std::string> lookup_path,
                               Installed found) {
  login_path_.set(std::move(login_path));
  lookup_path_.set(std::move(lookup_path));
  found_.set(std::move(found));
  // Raised last, once the paths are in place, so a probe that reads the new number also looks
  // along the new path. Raised first, it could pair the new number with the old path, and that
  // answer would be accepted.
  generation_.fetch_add(1);
}

std::optional<std::string> ProgramLookup::login_path() const { return login_path_.copy(); }
std::optional<std::string> ProgramLookup::lookup_path() const { return lookup_path_.copy(); }

// Until a recheck of installed agents sets the lookup path, programs are
// looked up along this process's own PATH.
std::optional<std::string> ProgramLookup::search_path() const {
  // Tests presence, not content: a lookup path that was set but is empty still wins over the
  // process's PATH.
  if (auto lookup = lookup_path()) return lookup;
  return process_path();
}

std::uint64_t ProgramLookup::lookup_generation() const { return generation_.load(); }

std::vector<model::node::AgentPreset> read_only_presets(const manifests::Manifests& manifests) {
  std::vector<model::node::AgentPreset> presets;
  for (const auto& preset : model::node::AgentPreset::built_in()) {
    const auto* manifest = manifests::find(manifests, preset.key());
    if (manifest != nullptr && !manifest->read_only.empty()) presets.push_back(preset);
  }
  return presets;
}

// Takes no generation from the caller, so the entry counts for the path in force when it is
// stored, and it loses any earlier `probed`.
void ProgramLookup::store_version(std::string program, std::optional<std::string> version) {
  versions_.with([&](std::optional<VersionMap>& map) {
    if (!map) map.emplace();
    (*map)[std::move(program)] = KnownVersion{std::move(version), std::nullopt, generation_.load()};
  });
  // Counted after the entry is in place, so a reader that sees the higher count also finds the
  // version.
  stores_.fetch_add(1);
}

bool ProgramLookup::store_probed_version(std::string program, std::string probed, std::optional<std::string> version,
                          std::uint64_t generation) {
  const bool stored = versions_.with([&](std::optional<VersionMap>& map) {
    // A probe begun at generation 1 that ends after set_lookup made it 2 stores nothing.
    // set_lookup does not take this lock and may still come right after the check; the entry then
    // carries the older number, which version_settled notices.
    if (generation_.load() != generation) return false;
    if (!map) map.emplace();
    (*map)[std::move(program)] = KnownVersion{std::move(version), std::move(probed), generation};
    return true;
  });
  if (stored) stores_.fetch_add(1);
  return stored;
}

bool ProgramLookup::keep_probed_version(std::string_view program, std::uint64_t generation) {
  const bool kept = versions_.with([&](std::optional<VersionMap>& map) {
    if (generation_.load() != generation || !map) return false;
    auto it = map->find(program);
    if (it == map->end()) return false;
    // Version and `probed` stay as they are; an entry from generation 1 kept at 2 now answers for
    // 2 without a new version text.
    it->second.generation = generation;
    return true;
  });
  if (kept) stores_.fetch_add(1);
  return kept;
}

// A count and not a flag, so that overlapping probes show as running until the last one ends; each
// start needs its matching end.
void ProgramLookup::versions_probe_started() { probes_.fetch_add(1); }
void ProgramLookup::versions_probe_ended() {
  // Lowered before stores_ rises, so a launch that retries on the new count sees the probe gone.
  // The other way round it could retry too early and get no later rise to try again on.
  probes_.fetch_sub(1);
  stores_.fetch_add(1);  // a launch that waited goes now, found or not
}

bool ProgramLookup::version_settled(std::string_view program) const {
  return versions_.with([&](const std::optional<VersionMap>& map) {
    const std::uint64_t generation = generation_.load();
    const bool probing = probes_.load() > 0;
    // Without a map this is an empty iterator that must not be compared; the test of `map` below
    // comes first for that reason.
    const auto it = map ? map->find(program) : VersionMap::const_iterator{};
    // No entry and no probe that could store one: the older wiring.
    if (!map || it == map->end()) return !probing;
    const KnownVersion& known = it->second;
    const bool looked_along_login = generation > 0;
    // At generation 1 an entry {none, 1} settles at once, while {"1.0.0", 0} waits for a running
    // probe and settles when it ends. At generation 0 an entry without a version stays unsettled
    // even with no probe running.
    if (known.generation == generation && (known.version || looked_along_login)) return true;
    if (probing) return false;
    return known.version.has_value() || looked_along_login;
  });
}

std::uint64_t ProgramLookup::versions_stored() const { return stores_.load(); }

std::optional<std::string> ProgramLookup::version_probed_from(std::string_view program) const {
  return versions_.with([&](const std::optional<VersionMap>& map) -> std::optional<std::string> {
    if (!map) return std::nullopt;
    auto it = map->find(program);
    return it == map->end() ? std::nullopt : it->second.probed;
  });
}

std::optional<std::string> ProgramLookup::installed_version(std::string_view program) const {
  return versions_.with([&](const std::optional<VersionMap>& map) -> std::optional<std::string> {
    if (!map) return std::nullopt;
    auto it = map->find(program);
    return it == map->end() ? std::nullopt : it->second.version;
  });
}

bool ProgramLookup::installed_from(std::string_view program, const std::optional<std::string>& lowest) const {
  if (!lowest) return false;
  const auto version = installed_version(program);
  return version && agents::version::at_least(*version, *lowest);
}

std::optional<std::string> ProgramLookup::widened_path() const {
  auto lookup = lookup_path();
  if (!lookup || !text::is_valid_utf8(*lookup)) return std::nullopt;
  // Compares the whole strings, so the same folders in another order count as a different path.
  if (auto own = process_path(); own && *own == *lookup) return std::nullopt;
  return lookup;
}

std::expected<std::filesystem::path, agents::resolve::ResolveError> ProgramLookup::resolve(std::string_view program) const {
  auto found = agents::resolve::search(program, search_path(), std::nullopt);
  if (auto* file = std::get_if<agents::resolve::Executable>(&found)) return file->path;
  // std::get throws unless the result holds Scripts, so a further outcome of search would need a
  // branch of its own before this line.
  return std::unexpected(agents::resolve::refused(program, std::get<agents::resolve::Scripts>(found).found));
}

std::expected<agents::resolve::Resolved, agents::resolve::ResolveError> ProgramLookup::resolve_launch(
    std::string_view program) const {
  return agents::resolve::resolve_launch_in(program, search_path(), std::nullopt);
}

std::optional<std::string> ProgramLookup::cli_path() const {
  auto daemon = host_client::launcher::default_daemon_path(process_environment_.copy().daemon_path);
  if (!daemon) return std::nullopt;
  const auto tool = daemon->parent_path() / "korvale";
  std::error_code ec;
  // The error_code form gives false instead of throwing when the file cannot be examined, and it
  // follows links.
  if (!std::filesystem::is_regular_file(tool, ec)) return std::nullopt;
  return text::lossy_utf8(tool.native());
}

}  // namespace korvale_desktop::crew::launch
