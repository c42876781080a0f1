#include "korvale-desktop/agent_launch/versions_thread.h"

#include "agents/probe/version.h"
#include "diag/logging.h"
#include "korvale-desktop/agent_launch/installed.h"
#include "platform/sys/thread.h"

namespace korvale_desktop::agent_launch {

namespace {

constexpr std::string_view kTarget = "korvale_desktop::agent_launch";

}  // namespace

std::vector<std::string> versioned_programs(const remote_cfg::Manifests& manifests) {
  std::vector<std::string> programs;
  if (!manifests) return programs;
  for (const auto& manifest : *manifests) {
    if (manifest.http_hooks_from || manifest.lifecycle_hooks_from) programs.push_back(manifest.program);
  }
  return programs;
}

void probe_versions(const std::vector<std::string>& programs, std::chrono::nanoseconds limit) {
  for (const auto& program : programs) {
    // Read for every program: a recheck during the run is seen by the rest.
    auto path = lookup_path();
    if (!path) path = process_path();
    std::optional<std::string> version;
    if (auto resolved = agents::resolve::resolve_launch_in(program, path, std::nullopt)) {
      version = agents::version::probe(*resolved, limit);
    }
    diag::info(kTarget, "agent version", {{"program", program}, {"version", version.value_or("unknown")}});
    store_version(program, std::move(version));
  }
}

void start_version_probe() {
  // A refused thread is no failure: launches then pick the older wiring.
  (void)sys::spawn_detached("agent-versions",
                            [programs = versioned_programs(remote_cfg::manifests())] { probe_versions(programs); });
}

}  // namespace korvale_desktop::agent_launch
