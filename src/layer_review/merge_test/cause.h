#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "layer_review/merge/merge.h"
#include "layers/job/job.h"

// When a layer merged with Base and the other ready layers fails the
// project's commands, which layer (or pair) is to blame: the search merges
// and runs smaller combinations through a Runner, within a time budget,
// reusing any run whose merge gave the same tree, and the report's texts
// (headline, runs section, conflicts section). Runs on the merge test's own
// thread; only the Runner touches the disk.
namespace layer_review::merge_test {

enum class Stage { Check, Test };
std::string_view stage_name(Stage stage);  // "check", "test"

struct Step {
  layers::job::JobEnd end;
  std::chrono::nanoseconds elapsed{};
  Stage stage = Stage::Check;
};

namespace outcome {
struct Passed {
  friend bool operator==(const Passed&, const Passed&) = default;
};
struct Failed {
  Stage stage = Stage::Check;
  friend bool operator==(const Failed&, const Failed&) = default;
};
struct Errored {
  std::string message;
  friend bool operator==(const Errored&, const Errored&) = default;
};
}  // namespace outcome
using RunOutcome = std::variant<outcome::Passed, outcome::Failed, outcome::Errored>;

struct RunReport {
  std::vector<Step> steps;
  std::vector<std::string> tail;  // the log's last lines of the command that ended the run badly
  RunOutcome outcome = outcome::Passed{};
  std::chrono::nanoseconds elapsed{};  // the steps' sum only
};

// How the search drives runs; the merge test's LiveRunner is the real one,
// tests give scripted ones.
class Runner {
 public:
  virtual ~Runner() = default;
  // Checks `commit` out, runs the commands (the test command only when
  // `through_test`) and reports.
  virtual RunReport run(std::string_view label, std::string_view commit, bool through_test) = 0;
  virtual std::expected<merge::Chain, merge::MergeError> merge(const std::vector<merge::Part>& parts) = 0;
};

struct RunLine {
  std::string label;
  RunReport report;
  std::optional<std::string> same_as;
};

namespace verdict {
struct PassesTogether {};
struct BaseFails {};
struct FailsAlone {};
struct OthersFail {
  std::vector<std::string> labels;
};
struct OthersBreak {};
struct BreaksWith {
  std::vector<std::string> labels;
};
struct NeedsSeveral {};
struct Flaky {};
struct Inconclusive {
  std::string message;
};
}  // namespace verdict
using Verdict = std::variant<verdict::PassesTogether, verdict::BaseFails, verdict::FailsAlone, verdict::OthersFail,
                             verdict::OthersBreak, verdict::BreaksWith, verdict::NeedsSeveral, verdict::Flaky,
                             verdict::Inconclusive>;

struct Finding {
  Verdict verdict;
  std::vector<RunLine> runs;
  std::vector<std::string> skipped;  // other layers not tried one by one
};

inline constexpr std::size_t kCandidates = 5;
inline constexpr std::chrono::seconds kMaxBudget{10800};

Finding find_cause(Runner& runner, const merge::Part& base, const merge::Part& layer,
                   const std::vector<merge::Part>& others);

std::string headline(const Finding& finding, std::string_view layer_name);
std::string runs_markdown(const Finding& finding, const std::filesystem::path& logs);
std::string conflicts_markdown(const std::vector<merge::PairConflict>& pairs);

}  // namespace layer_review::merge_test
