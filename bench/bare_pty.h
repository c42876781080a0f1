#pragma once

// The baseline the terminal benchmarks compare with: `cat` of the agent
// output file in a pseudo-terminal, read by this thread alone with nothing
// behind it.

#include <benchmark/benchmark.h>
#include <errno.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "agent_output.h"
#include "platform/sys/environment_block.h"
#include "pty/native.h"

namespace bench_support {

// This process's environment, as a service hands its own to a terminal.
inline pty::native::Environment process_environment() { return sys::environment_block(environ); }

inline void bare_pty_read(benchmark::State& state) {
  const std::string& file = agent_output_file();
  size_t total = 0;
  for (auto _ : state) {
    auto pair = pty::native::open_pair(24, 80);
    if (!pair) std::abort();
    pty::native::CommandLine command;
    command.program = "cat";
    command.args = {file};
    command.env = process_environment();
    const auto start = std::chrono::steady_clock::now();
    auto child = pty::native::spawn(command, pair->slave.get());
    if (!child) std::abort();
    pair->slave.reset();
    std::vector<char> buffer(65536);
    for (;;) {
      const ssize_t n = ::read(pair->master.get(), buffer.data(), buffer.size());
      if (n > 0) {
        total += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      break;
    }
    (void)pty::native::wait(child->pid);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetBytesProcessed(static_cast<int64_t>(total));
}

}  // namespace bench_support
