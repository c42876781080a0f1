// Reading through the strict JSON layer against a plain DOM parse of the
// same text: a 64 KiB terminal-output message and a small request.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json/json.h"

namespace {

struct Output {
  uint64_t terminal_id = 0;
  uint64_t sequence = 0;
  std::vector<uint8_t> data;
};

struct Request {
  std::string kind;
  std::string peer_id;
  std::string token;
  std::string to;
  std::string prompt;
  std::optional<uint64_t> timeout_ms;
};

}  // namespace

template <>
struct json::Describe<Output> {
  static constexpr auto record =
      json::record<Output>("Output", json::field("terminal_id", &Output::terminal_id),
                           json::field("sequence", &Output::sequence), json::field("data", &Output::data));
};

template <>
struct json::Describe<Request> {
  static constexpr auto record =
      json::record<Request>("Request", json::field("kind", &Request::kind), json::field("peer_id", &Request::peer_id),
                            json::field("token", &Request::token), json::field("to", &Request::to),
                            json::field("prompt", &Request::prompt), json::field("timeout_ms", &Request::timeout_ms));
};

namespace {

std::string output_text() {
  Output o{7, 12345, {}};
  o.data.resize(65536);
  for (size_t k = 0; k < o.data.size(); ++k) o.data[k] = static_cast<uint8_t>((k * 31 + 7) % 127);
  return json::write(o);
}

const std::string kRequest =
    R"({"kind":"send_task","peer_id":"terminal-4","token":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef","to":"terminal-9","prompt":"Please review the change in src/store and run the tests.","timeout_ms":600000})";

void BM_OutputStrict(benchmark::State& state) {
  const std::string text = output_text();
  for (auto _ : state) {
    auto o = json::read<Output>(text);
    benchmark::DoNotOptimize(o);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_OutputNlohmannDom(benchmark::State& state) {
  const std::string text = output_text();
  for (auto _ : state) {
    auto j = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(j);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_RequestStrict(benchmark::State& state) {
  for (auto _ : state) {
    auto r = json::read<Request>(kRequest);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_RequestNlohmannDom(benchmark::State& state) {
  for (auto _ : state) {
    auto j = nlohmann::json::parse(kRequest);
    benchmark::DoNotOptimize(j);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_OutputWrite(benchmark::State& state) {
  auto o = json::read<Output>(output_text()).value();
  for (auto _ : state) {
    auto text = json::write(o);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * o.data.size()));
}

BENCHMARK(BM_OutputStrict);
BENCHMARK(BM_OutputNlohmannDom);
BENCHMARK(BM_RequestStrict);
BENCHMARK(BM_RequestNlohmannDom);
BENCHMARK(BM_OutputWrite);

}  // namespace
