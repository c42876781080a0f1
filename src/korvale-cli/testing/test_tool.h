#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "korvale-cli/testing/fake_clock.h"
#include "korvale-cli/tool.h"

// The surroundings of one tool invocation in a test: the environment given,
// standard input as a text, notices collected, and a fake clock.
namespace korvale_cli::testing {

struct TestTool {
  explicit TestTool(std::map<std::string, std::string> env = {}, std::string input = {})
      : stdin_text(std::move(input)) {
    for (auto& [name, value] : env) tool.env.set(name, value);
    tool.read_stdin = [this]() -> std::expected<std::string, std::string> {
      ++stdin_reads;
      return stdin_text;
    };
    tool.write_err = [this](std::string_view bytes) {
      std::lock_guard lock(mutex);
      err += bytes;
    };
    tool.write_out = [this](std::string_view bytes) {
      std::lock_guard lock(mutex);
      if (!stdout_open) return false;
      out += bytes;
      return true;
    };
    tool.clock = &clock;
    tool.pid = 4242;
  }
  TestTool(const TestTool&) = delete;
  TestTool& operator=(const TestTool&) = delete;

  std::string stderr_text() {
    std::lock_guard lock(mutex);
    return err;
  }
  // What a verb wrote out itself (most give their output to the entry).
  std::string stdout_text() {
    std::lock_guard lock(mutex);
    return out;
  }

  FakeClock clock;
  std::string stdin_text;
  int stdin_reads = 0;
  std::mutex mutex;
  std::string err;
  std::string out;
  // False: standard output's reader went away.
  bool stdout_open = true;
  Tool tool;
};

}  // namespace korvale_cli::testing
