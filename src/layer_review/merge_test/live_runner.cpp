/*
 * Runs one merged commit at a time in the scratch checkout: check it out, copy in the wanted
 * untracked files, run setup, then check and, if asked, test, stopping at the first command that
 * doesn't exit with 0. A nonzero exit of check or test normally counts as Failed, a statement
 * about the merge; trouble with the checkout, setup or starting a command becomes Errored, which
 * blames no layer. The run counter and the cold flag carry over from one run to the next.
 */
#include "layer_review/merge_test/live_runner.h"

#include <system_error>

#include <fmt/format.h>

#include "layer_review/merge_test/missing_runner.h"

namespace layer_review::merge_test {

namespace {

namespace fs = std::filesystem;
namespace end = layers::job::end;

constexpr auto kDefaultLimit = std::chrono::minutes(20);
constexpr auto kListLimit = std::chrono::seconds(30);

RunReport errored(std::string message, std::vector<std::string> tail = {}) {
  RunReport report;
  report.outcome = outcome::Errored{std::move(message)};
  report.tail = std::move(tail);
  return report;
}

std::string setup_failure(const layers::job::JobEnd& ended) {
  if (std::holds_alternative<end::TimedOut>(ended)) return "the setup command timed out";
  if (std::holds_alternative<end::Stopped>(ended)) return "stopped";
  return fmt::format("the setup command failed ({})", ended.text());
}

// A job that timed out, was stopped or never started has no exit code and counts as not zero.
bool exited_zero(const layers::job::JobEnd& ended) {
  const auto* exited = std::get_if<end::Exited>(&ended);
  return exited != nullptr && exited->code == 0;
}

// How a stage's command ended when it did not exit with 0. A command whose
// runner is not installed gives no answer about the merge.
RunOutcome stage_outcome(const layers::job::JobEnd& ended, Stage stage, std::string_view command,
                         const std::vector<std::string>& tail) {
  // The caller has already ruled out exit code 0, so any exit seen here is a failure.
  if (std::holds_alternative<end::Exited>(ended)) {
    if (auto missing = missing_runner(command, tail)) return outcome::Errored{std::move(*missing)};
    return outcome::Failed{stage};
  }
  if (std::holds_alternative<end::NotFound>(ended)) return outcome::Errored{fmt::format("`{}` was not found", command)};
  if (std::holds_alternative<end::TimedOut>(ended)) {
    return outcome::Errored{fmt::format("`{}` timed out; with agents working, the computer may just be busy", command)};
  }
  if (std::holds_alternative<end::Stopped>(ended)) return outcome::Errored{"stopped"};
  // NotStarted has to be the one alternative left here, since std::get throws on any other; a new
  // way to end needs its own branch above.
  return outcome::Errored{fmt::format("`{}` didn't start: {}", command, std::get<end::NotStarted>(ended).why)};
}

}  // namespace

std::chrono::nanoseconds command_limit(const layers::setup::LayerConfig& config) {
  if (!config.test_timeout) return kDefaultLimit;
  // A limit past any sensible run is as good as none; kept from overflowing.
  const std::uint64_t minutes = std::min<std::uint64_t>(*config.test_timeout, 60ULL * 24 * 365);
  return std::chrono::minutes(minutes);
}

void LiveRunner::copy_wanted_files(const fs::path& scratch) const {
  layers::git::Git git(scratch);
  git.timeout = kListLimit;
  for (const std::string& candidate : layers::setup::copy_candidates(s_.input.root, s_.config.copy)) {
    std::error_code ec;
    // symlink_status doesn't follow links, so a symlink is skipped even when it points to a
    // regular file.
    if (!fs::is_regular_file(fs::symlink_status(s_.input.root / candidate, ec))) continue;
    auto tracked = git.run({"ls-files", "--", candidate});
    if (tracked && !tracked->empty()) continue;  // the merged commit has its own
    (void)layers::setup::copy_into(s_.input.root, scratch, candidate);
  }
}

layers::job::JobReport LiveRunner::job(std::string_view command, const fs::path& scratch, std::string_view label,
                                       std::string_view name, std::chrono::nanoseconds limit) const {
  layers::job::Job request;
  request.command = std::string(command);
  request.dir = scratch;
  request.env = s_.env;
  // The third run's test of "Base + O1 (without Fix)" logs to "03-base-o1-without-fix-test.log";
  // the number keeps labels that shorten to the same name apart.
  request.log = s_.logs / fmt::format("{:02}-{}-{}.log", count_, file_label(label), name);
  request.limit = limit;
  return s_.job(request, s_.stop);
}

RunReport LiveRunner::run(std::string_view label, std::string_view commit, bool through_test) {
  // Counted before anything can fail, so numbering starts at 01 and a run that ends early leaves a
  // gap in the logs.
  ++count_;
  if (s_.stop.load()) return errored("stopped");
  auto scratch = s_.input.layers.scratch_checkout(commit);
  if (!scratch) return errored(fmt::format("the checkout failed: {}", scratch.error().text()));
  copy_wanted_files(*scratch);
  // A fresh checkout builds from nothing.
  const std::chrono::nanoseconds limit = s_.cold ? 2 * s_.limit : s_.limit;

  if (s_.config.setup) {
    const layers::job::JobReport setup = job(*s_.config.setup, *scratch, label, "setup", limit);
    // Setup adds no step, so its time is missing from the report's elapsed.
    if (!exited_zero(setup.end)) return errored(setup_failure(setup.end), setup.tail);
  }

  RunReport report;
  const std::pair<Stage, const std::optional<std::string>*> stages[] = {
      {Stage::Check, &s_.commands.check},
      {Stage::Test, through_test ? &s_.commands.test : nullptr},
  };
  for (const auto& [stage, command] : stages) {
    // A command that isn't configured is skipped without a step.
    if (command == nullptr || !*command) continue;
    layers::job::JobReport ran = job(**command, *scratch, label, stage_name(stage), limit);
    report.steps.push_back(Step{ran.end, ran.elapsed, stage});
    if (!exited_zero(ran.end)) {
      report.outcome = stage_outcome(ran.end, stage, **command, ran.tail);
      // Moved only after stage_outcome has searched the tail for a missing module.
      report.tail = std::move(ran.tail);
      break;
    }
  }
  // Reached once setup has passed or none is configured, even if a stage failed; the early returns
  // above leave the doubled limit in place for the next run.
  s_.cold = false;
  for (const Step& step : report.steps) report.elapsed += step.elapsed;
  return report;
}

std::expected<merge::Chain, merge::MergeError> LiveRunner::merge(const std::vector<merge::Part>& parts) {
  return merge::merge_chain(s_.input.root, parts);
}

}  // namespace layer_review::merge_test
