// Decoding and encoding the lines of one typical exchange: the tool's
// send_task request and the host's task_sent reply. Reported as lines per
// second (each iteration decodes one line and encodes it again).
#include <benchmark/benchmark.h>

#include <string>

#include "bridge_wire/envelope.h"
#include "bridge_wire/frame.h"

namespace {

using namespace bridge_wire;

// Both lines carry this text, so changing its length shifts the figures of both benchmarks.
const std::string kPrompt =
    "Add a regression test for the parser's handling of escaped quotes in keys, then fix the bug it finds. "
    "Keep the public API unchanged and run the whole suite before you report back.";

std::string request_line() {
  TaskContract contract;
  contract.acceptance = {"the new test fails before the fix", "all tests pass"};
  contract.budget = TaskBudget{30, std::nullopt};
  const WireRequest request{kProtocolVersion, "cli-4242-17",
                            WireAuth{"terminal-12", "3f9a0c2e7b6d4a1f8e5c2b9d0a7f3e6c1b8d4a2f9e7c5b3d1a0f8e6c4b2d9a7f"},
                            WireCommand::SendTask{"Reviewer", kPrompt, "k-17", contract, std::nullopt, std::nullopt}};
  return encode_line(request);
}

std::string reply_line() {
  TaskDelivery task{"task-18c2f3a4b5d-17", "terminal-12", "terminal-15", 1765990000123, TaskState::Delivered, kPrompt};
  task.contract = TaskContract{{"the new test fails before the fix", "all tests pass"}, TaskBudget{30, std::nullopt}};
  task.parent = "task-18c2f3a4b5d-9";
  task.round = 1;
  // 1,800,000 ms, or 30 minutes, after the 1765990000123 the delivery is built with, in step with
  // the 30 in its contract's budget.
  task.deadline_ms = 1765991800123;
  task.delivered_at_ms = 1765990000130;
  // Carries the same id as the request line, so the two read as one exchange.
  return encode_line(WireReply{kProtocolVersion, "cli-4242-17", WireResponse::TaskSent{task}});
}

// T appears in no parameter, so callers must name it; it picks what the line is decoded as, and
// encode_line then takes that decoded value.
template <typename T>
void round_trip(benchmark::State& state, const std::string& line) {
  for (auto _ : state) {
    auto value = decode_line<T>(line);
    if (!value) state.SkipWithError("line did not decode");
    std::string out = encode_line(*value);
    benchmark::DoNotOptimize(out);
  }
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  // Counts the input line once per iteration, though it is also encoded again: 1,000 iterations of
  // a 500-byte line give 500,000 bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}

// The line is built once as the argument, before the timed loop starts, so its first encoding
// stays out of the figure.
void BM_SendTaskRequest(benchmark::State& state) { round_trip<WireRequest>(state, request_line()); }
void BM_TaskSentReply(benchmark::State& state) { round_trip<WireReply>(state, reply_line()); }

}  // namespace

BENCHMARK(BM_SendTaskRequest);
BENCHMARK(BM_TaskSentReply);
