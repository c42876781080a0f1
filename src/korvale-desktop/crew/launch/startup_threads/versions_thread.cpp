#include "korvale-desktop/crew/launch/startup_threads/versions_thread.h"

#include <filesystem>

#include "agents/probe/version.h"
#include "diag/logging.h"
#include "korvale-desktop/crew/launch/installed/installed.h"
#include "platform/text/utf8.h"

namespace korvale_desktop::crew::launch {

namespace {

constexpr std::string_view kTarget = "korvale_desktop::crew::launch";

// Which file a probe ran, as it was: its real path, when it was last
// changed, and the arguments put before "--version" (an npm shim's script).
// An update in place changes the time; another install another path.
std::string fingerprint(const agents::resolve::Resolved& resolved) {
  std::error_code error;
  const auto file = std::filesystem::weakly_canonical(resolved.program, error);
  const auto& named = error ? resolved.program : file;
  std::error_code time_error;
  const auto changed = std::filesystem::last_write_time(named, time_error);
  std::string print = text::lossy_utf8(named.native());
  print += '\n';
  print += time_error ? "?" : std::to_string(changed.time_since_epoch().count());
  for (const auto& arg : resolved.args) {
    print += '\n';
    print += arg;
  }
  return print;
}

}  // namespace

std::vector<std::string> versioned_programs(const manifests::Manifests& manifests) {
  std::vector<std::string> programs;
  if (!manifests) return programs;
  for (const auto& manifest : *manifests) {
    if (manifest.http_hooks_from || manifest.lifecycle_hooks_from) programs.push_back(manifest.program);
  }
  return programs;
}

void probe_versions(ProgramLookup& lookup, const std::vector<std::string>& programs, std::chrono::nanoseconds limit,
                    int stop_fd) {
  for (const auto& program : programs) {
    if (stop_fd >= 0 && sys::stop_within(stop_fd, std::chrono::milliseconds(0))) return;
    // Read for every program: a recheck during the run is seen by the rest.
    const std::uint64_t generation = lookup.lookup_generation();
    auto resolved = agents::resolve::resolve_launch_in(program, lookup.search_path(), std::nullopt);
    std::string probed = resolved ? fingerprint(*resolved) : std::string();
    // The same file as the stored answer's: it answers for this path too.
    if (lookup.version_probed_from(program) == probed) {
      (void)lookup.keep_probed_version(program, generation);
      continue;
    }
    std::optional<std::string> version;
    if (resolved) version = agents::version::probe(*resolved, limit);
    if (!lookup.store_probed_version(program, std::move(probed), version, generation)) continue;
    diag::info(kTarget, "agent version", {{"program", program}, {"version", version.value_or("unknown")}});
  }
}

void start_version_probe(std::shared_ptr<ProgramLookup> lookup, const manifests::Manifests& manifests,
                         sys::ThreadSet& threads) {
  // Counted before the thread runs, so that a launch made at once waits
  // for its answer; a refused thread is no failure: launches then pick
  // the older wiring.
  lookup->versions_probe_started();
  const auto spawned =
      threads.spawn("agent-versions", [lookup, programs = versioned_programs(manifests), stop = threads.stop_fd()] {
        probe_versions(*lookup, programs, kVersionProbeLimit, stop);
        lookup->versions_probe_ended();
      });
  if (!spawned) lookup->versions_probe_ended();
}

}  // namespace korvale_desktop::crew::launch
