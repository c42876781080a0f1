// What one bridge call of the korvale tool costs: the exchange itself (a
// fresh connection, a request line and a reply line over the bridge's Unix
// socket), and the whole invocation of the program that an agent runs.
#include <benchmark/benchmark.h>

#include "korvale-cli/session.h"
#include "korvale-cli/testing/scripted_bridge.h"
#include "platform/sys/process.h"
#include "test_support/test_support.h"

namespace {

using bridge_wire::WireCommand;

struct Canvas {
  Canvas() : bridge(temp.path()) {
    bridge.add_peer("terminal-1", "token-of-a", "A");
    bridge.add_peer("terminal-2", "token-of-b", "B");
  }
  test_support::TempDir temp;
  korvale::testing::ScriptedBridge bridge;
};

void BM_BridgeCall(benchmark::State& state) {
  Canvas canvas;
  korvale::Tool tool = korvale::Tool::for_process(korvale::Environment{});
  for (const auto& [name, value] : canvas.bridge.terminal_env("terminal-1")) tool.env.set(name, value);
  auto session = korvale::session::Session::from_env(tool);
  for (auto _ : state) {
    auto answer = session->call(WireCommand::Peers{});
    if (!answer) state.SkipWithError(answer.error().c_str());
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_BridgeCall)->Unit(benchmark::kMicrosecond);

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
