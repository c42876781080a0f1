// The project's own scripts as a developer and CI run them: the build's job
// count and the fuzzing script's handling of a machine that stalls.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "platform/sys/process.h"
#include "test_support/test_support.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSource = KORVALE_SOURCE_DIR;

sys::Output run_script(const std::string& script, std::vector<std::string> args,
                       std::map<std::string, std::string> env = {}) {
  sys::Command command;
  command.program = (kSource / "scripts" / script).string();
  command.args = std::move(args);
  command.env = std::move(env);
  command.timeout = std::chrono::minutes(2);
  auto out = sys::run(command);
  if (!out) {
    ADD_FAILURE() << out.error().text();
    return {};
  }
  return std::move(*out);
}

int jobs_with(std::map<std::string, std::string> env) {
  const auto out = run_script("build-jobs", {}, std::move(env));
  EXPECT_TRUE(out.status.success()) << out.stderr_data;
  return std::stoi(out.stdout_data);
}

// A job count from cores alone let the kernel kill compilers on a machine
// with less memory per core: memory bounds it too.
TEST(BuildJobs, CoresBoundedByAvailableMemory) {
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  EXPECT_EQ(jobs_with({{"KORVALE_JOB_MEMORY_MB", "1"}}), cores) << "plenty of memory: a job a core";
  EXPECT_EQ(jobs_with({{"KORVALE_JOB_MEMORY_MB", "100000000"}}), 1) << "too little memory for one: still one";
  EXPECT_EQ(jobs_with({{"KORVALE_BUILD_JOBS", "3"}}), 3);
}

// A fake fuzzing target: while fuzzing it times out on its first run only
// (or always, when `hangs`), writing a time-out artifact; an input replayed
// alone passes unless `hangs`.
void write_target(const fs::path& bin, const std::string& name, bool hangs) {
  const fs::path program = bin / ("fuzz_" + name);
  test_support::write_file(program, std::string(R"(#!/bin/bash
prefix=""; fuzzing=0
for a in "$@"; do
  case "$a" in
    -artifact_prefix=*) prefix=${a#-artifact_prefix=} ;;
    -max_total_time=*) fuzzing=1 ;;
  esac
done
state="$(dirname "$0")/)" + name + R"(.ran"
if [ "$fuzzing" = 0 ]; then exit )" + (hangs ? "1" : "0") + R"(; fi
echo "stat::number_of_executed_units: 5"
if [ ! -e "$state" ] || [ )" + (hangs ? "1" : "0") + R"( = 1 ]; then
  touch "$state"
  echo "==1== ERROR: libFuzzer: timeout after 5 seconds"
  echo stuck > "${prefix}timeout-$RANDOM$RANDOM"
  exit 70
fi
echo "cov: 7"
exit 0
)"));
  ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
}

// A time-out that passes when replayed alone was a stall of the machine: the
// target fuzzes on and the run is clean. One that fails again is a finding.
TEST(FuzzScript, ATimeOutThatPassesAloneIsAStallAndFuzzingGoesOn) {
  test_support::TempDir temp;
  const fs::path bin = temp.path() / "bin";
  fs::create_directories(bin);
  write_target(bin, "stalls", false);
  write_target(bin, "hangs", true);
  const std::map<std::string, std::string> env = {{"KORVALE_FUZZ_BIN", bin.string()},
                                                  {"KORVALE_FUZZ_OUT", (temp.path() / "out").string()}};

  const auto stalled = run_script("fuzz", {"20", "stalls"}, env);
  EXPECT_EQ(stalled.status.code, 0) << stalled.stdout_data << stalled.stderr_data;
  EXPECT_NE(stalled.stdout_data.find("fuzz: stalls: clean"), std::string::npos) << stalled.stdout_data;
  EXPECT_NE(stalled.stdout_data.find("1 time-outs that passed alone"), std::string::npos) << stalled.stdout_data;
  EXPECT_TRUE(fs::exists(bin / "stalls.ran"));
  EXPECT_TRUE(fs::is_empty(temp.path() / "out" / "stalls" / "artifacts"));

  const auto hung = run_script("fuzz", {"20", "hangs"}, env);
  EXPECT_EQ(hung.status.code, 1) << hung.stdout_data << hung.stderr_data;
  EXPECT_NE(hung.stdout_data.find("fuzz: hangs: FAILED"), std::string::npos) << hung.stdout_data;
  EXPECT_NE(hung.stdout_data.find("replayed:   fails again"), std::string::npos) << hung.stdout_data;
}

}  // namespace
