// The agent launch as the UI thread runs it for a local Codex node with a
// role, in a project three folders deep with a ".codex" folder at each
// level: every file it reads is read, the bridge plan is worked out (Codex's
// own bwrap beside a stand-in program, so no probe process), and the hook
// files are written. The project is a git checkout. No keychain. Median and
// 99th percentile of 500 launches.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "host_client/endpoint.h"
#include "korvale-desktop/crew/launch/installed/installed.h"
#include "korvale-desktop/crew/launch/launch_for.h"
#include "test_support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace korvale_desktop::crew::launch;

void write(const fs::path& path, std::string_view text, bool executable = false) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
  if (executable) ::chmod(path.c_str(), 0755);
}

void BM_LaunchForCodexNode(benchmark::State& state) {
  test_support::TempDir dir;
  const auto bin = dir / "bin";
  write(bin / "codex", "#!/bin/sh\n", true);
  write(bin / "codex-resources" / "bwrap", "#!/bin/sh\n", true);
  write(dir / "tools" / "korvaled", "#!/bin/sh\n", true);
  write(dir / "tools" / "korvale", "#!/bin/sh\n", true);
  write(dir / "home" / ".codex" / "config.toml", "model = \"gpt-6-sol\"\nnotify = [\"notify-send\", \"done\"]\n");
  const auto project = dir / "project" / "app" / "service";
  for (const auto& level : {dir / "project", dir / "project" / "app", project}) {
    write(level / ".codex" / "config.toml", "model_reasoning_effort = \"high\"\n");
  }
  // The project is a git checkout, as projects are.
  if (std::system(("git init -q " + (dir / "project").string()).c_str()) != 0) {
    state.SkipWithError("git init failed");
    return;
  }
  auto programs = std::make_shared<ProgramLookup>(
      ProcessEnvironment{.path = bin.string(), .daemon_path = dir / "tools" / "korvaled"});
  programs->store_version("codex", "0.174.2");
  host_client::endpoint::EndpointInfo endpoint;
  endpoint.bridge_tcp = "127.54.3.2";
  endpoint.hook_port = 40123;
  write(dir / "state" / "run" / "korvaled.json", host_client::endpoint::encode(endpoint));
  write(dir / "state" / "environment.json", "{\"PATH\":\"/usr/bin:/bin\"}");

  LaunchContext context;
  context.programs = programs;
  context.state_root = dir / "state";
  context.environment.home = (dir / "home").string();
  context.etc = dir / "etc";
  auto document = model::WorkspaceDocument::make({.id = "ws1", .name = "P", .project_root = project.string()});
  model::StoredNode node;
  node.id = model::NodeId{7};
  node.title = "Builder";
  node.agent_preset = model::node::AgentPreset{model::node::preset::Codex{}};
  node.agent_role = "Builder";
  node.agent_model = "gpt-6-sol";
  document.nodes = {node};
  const BridgeParts parts{"ws1", "main", "base"};

  bool planned = false;
  std::string notice;
  for (auto _ : state) {
    std::vector<double> micros;
    micros.reserve(500);
    for (int i = 0; i < 500; ++i) {
      const auto start = std::chrono::steady_clock::now();
      auto command = launch_for(document, document.nodes.front(), "ws1:7", parts, context);
      micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
      if (!command) {
        state.SkipWithError(command.error().text.c_str());
        break;
      }
      if (command->notice) notice = command->notice->text;
      for (const auto& pair : command->env) planned = planned || pair.first == "KORVALE_BRIDGE_TCP";
      benchmark::DoNotOptimize(command);
    }
    std::ranges::sort(micros);
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
  }
  // Whether the launch went the whole way to the bridge's address, or why not.
  state.counters["bridge_offered"] = planned ? 1 : 0;
  if (!notice.empty()) state.SetLabel(notice);
}
BENCHMARK(BM_LaunchForCodexNode)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
