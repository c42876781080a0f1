#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "layer_review/merge_test/cause.h"
#include "layer_review/merge_test/merge_test.h"
#include "layers/job/job.h"

// The merge test's real Runner: merges through merge_chain in Base's
// checkout and runs the project's commands in the scratch checkout only,
// each as a low-priority job with its own log, the time limit and the
// process-group kill of layers::job. Lives on the merge test's thread.
namespace layer_review::merge_test {

// How one job runs: layers::job::run in the program; tests wrap it to see
// what each job was given (its time limit, say) without timing anything.
using RunJob = std::function<layers::job::JobReport(const layers::job::Job&, const std::atomic<bool>&)>;

// One command's time limit: the configuration's test_timeout in minutes,
// else 20 minutes.
std::chrono::nanoseconds command_limit(const layers::setup::LayerConfig& config);

struct LiveSetup {
  const MergeTestInput& input;
  const layers::setup::LayerConfig& config;  // Base's
  const layers::setup::TestCommands& commands;
  layers::setup::EnvList env;  // the whole environment of the commands
  std::filesystem::path logs;
  std::chrono::nanoseconds limit{};
  bool cold = false;  // the scratch checkout did not exist before this test
  const std::atomic<bool>& stop;
  RunJob job;
};

class LiveRunner final : public Runner {
 public:
  explicit LiveRunner(LiveSetup setup) : s_(std::move(setup)) {}

  RunReport run(std::string_view label, std::string_view commit, bool through_test) override;
  std::expected<merge::Chain, merge::MergeError> merge(const std::vector<merge::Part>& parts) override;

 private:
  void copy_wanted_files(const std::filesystem::path& scratch) const;
  layers::job::JobReport job(std::string_view command, const std::filesystem::path& scratch, std::string_view label,
                             std::string_view name, std::chrono::nanoseconds limit) const;

  LiveSetup s_;
  std::size_t count_ = 0;
};

// test_the_merge with the jobs run through `job`.
std::expected<MergeTestReport, merge::MergeError> test_the_merge(const MergeTestInput& input,
                                                                 const std::atomic<bool>& stop, const RunJob& job);

}  // namespace layer_review::merge_test
