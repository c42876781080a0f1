// run-whole: runs a GoogleTest program whole, every test in one process in
// a shuffled order, as a test that leans on what another left shows only
// so, and reports what failed and what the program left running.
//
//   run-whole [--seed N] [--test-timeout S] [--grace S] [--log FILE] [--alone N] PROGRAM [ARGUMENTS...]
//
// The seed is N, else KORVALE_TEST_SEED, else picked at random; the report
// names it. A test that runs longer than S seconds (300) is stopped with
// its program; what the program leaves running gets the grace (5 s) to end,
// then is reported and ended. Each failed test, up to N (10), is run again
// alone. The whole output goes to FILE. Exits 0 when every test passed and
// nothing was left running, 1 otherwise, 2 on bad arguments.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "platform/sys/fd.h"
#include "processes.h"
#include "whole.h"

namespace {

std::optional<unsigned> number(std::string_view text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

int usage(std::string_view why) {
  std::fprintf(stderr,
               "run-whole: %.*s\nusage: run-whole [--seed N] [--test-timeout S] [--grace S] [--log FILE] [--alone N] "
               "PROGRAM [ARGUMENTS...]\n",
               static_cast<int>(why.size()), why.data());
  return 2;
}

void stop(int) { run_whole::request_stop(); }

}  // namespace

int main(int argc, char** argv) {
  run_whole::WholePlan plan;
  std::optional<unsigned> seed;
  std::string log;
  int at = 1;
  for (; at < argc; ++at) {
    const std::string_view arg = argv[at];
    if (arg == "--") {
      ++at;
      break;
    }
    if (!arg.starts_with("--")) break;
    if (at + 1 == argc) return usage(fmt::format("{} needs a value", arg));
    const std::string_view value = argv[++at];
    const auto n = number(value);
    if (arg == "--log") {
      log = value;
    } else if (!n) {
      return usage(fmt::format("{} takes a whole number, not \"{}\"", arg, value));
    } else if (arg == "--seed") {
      seed = *n;
    } else if (arg == "--test-timeout") {
      plan.test_timeout = std::chrono::seconds(*n);
    } else if (arg == "--grace") {
      plan.grace = std::chrono::seconds(*n);
    } else if (arg == "--alone") {
      plan.alone_limit = *n;
    } else {
      return usage(fmt::format("no option {}", arg));
    }
  }
  if (at == argc) return usage("no program named");
  plan.argv.assign(argv + at, argv + argc);

  if (!seed) {
    if (const char* given = std::getenv("KORVALE_TEST_SEED"); given != nullptr && *given != '\0') {
      seed = number(given);
      if (!seed) return usage(fmt::format("KORVALE_TEST_SEED is \"{}\", not a whole number", given));
    }
  }
  // GoogleTest takes seeds 1 to 99999 (0 would be the time).
  plan.seed = seed ? *seed : std::uniform_int_distribution<unsigned>(1, 99999)(*std::make_unique<std::random_device>());

  sys::Fd log_file;
  if (!log.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(log).parent_path(), ec);
    auto opened = sys::open_file(log, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!opened) return usage(fmt::format("the log {} cannot be written: {}", log, opened.error().text()));
    log_file = std::move(*opened);
    plan.log_fd = log_file.get();
  }

  struct sigaction on_stop{};
  on_stop.sa_handler = stop;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &on_stop, nullptr);
  if (!run_whole::adopt_orphans()) std::fprintf(stderr, "run-whole: cannot adopt orphans: what daemons leave is missed\n");

  const run_whole::Whole whole = run_whole::run_whole(plan);
  run_whole::end_descendants();
  const std::string text = run_whole::report(plan, whole);
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (!log.empty()) std::printf("run-whole: the whole output is in %s\n", log.c_str());
  if (run_whole::stop_requested()) {
    std::printf("run-whole: stopped by a signal before the end\n");
    return 1;
  }
  return run_whole::passed(whole) ? 0 : 1;
}
