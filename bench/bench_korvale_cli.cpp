// What one invocation of the korvale tool costs an agent: the program's
// start, its session and one bridge call (a fresh connection, a request line
// and a reply line over a Unix socket) to the scripted test bridge.
#include <benchmark/benchmark.h>

#include "korvale-cli/testing/scripted_bridge.h"
#include "platform/sys/process.h"
#include "test_support/test_support.h"

namespace {

struct Canvas {
  Canvas() : bridge(temp.path()) {
    bridge.add_peer("terminal-1", "token-of-a", "A");
    bridge.add_peer("terminal-2", "token-of-b", "B");
  }
  test_support::TempDir temp;
  korvale_cli::testing::ScriptedBridge bridge;
};

void BM_ProgramInvocation(benchmark::State& state) {
  Canvas canvas;
  sys::Command command;
  command.program = KORVALE_PROGRAM;
  command.args = {"peers"};
  command.inherit_env = false;
  for (const auto& [name, value] : canvas.bridge.terminal_env("terminal-1")) command.env[name] = value;
  for (auto _ : state) {
    auto out = sys::run(command);
    if (!out || !out->status.success()) state.SkipWithError("korvale peers failed");
  }
}
BENCHMARK(BM_ProgramInvocation)->Unit(benchmark::kMillisecond);

}  // namespace
