// The merge test from the manifest to the note: refusals, snapshots of the
// ready layers, the chain merge, the trust step, then the runs and the
// cause search in the scratch checkout.
#include "layer_review/merge_test/merge_test.h"

#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "layer_review/merge_test/live_runner.h"
#include "layer_review/merge_test/parts.h"
#include "layer_review/report/report.h"
#include "platform/errors/try.h"
#include "platform/text/utf8.h"

namespace layer_review::merge_test {

namespace {

namespace fs = std::filesystem;
using layers::manifest::LayerLifecycle;
using layers::manifest::LayerRecord;

using merge::MergeError;
using Refusal = MergeError::Refused::Kind;
constexpr std::string_view kNoTests = "Merged cleanly, but Korvale found no tests to run.";

// Lays out the note that the three kinds of report share. The merged line ends with its own line
// break and the body follows directly, so a body that wants a blank line before it starts with
// "\n". Passed and conflict are left for the caller to set.
MergeTestReport finish(const std::string& layer, const std::string& title, std::string headline,
                       const std::string& merged_line, const std::string& body) {
  MergeTestReport report;
  report.layer = layer;
  report.title = title;
  // The headline goes into the note before the next statement moves it away; the order of the two
  // matters.
  report.note = fmt::format("# {}\n\n{}\n\n{}{}", title, headline, merged_line, body);
  report.headline = std::move(headline);
  return report;
}

// Lists the commands that are set, check before test, each behind its stage name, for example
// "check `make check`, test `make test`".
std::string commands_text(const layers::setup::TestCommands& commands) {
  std::vector<std::string> present;
  if (commands.check) present.push_back(fmt::format("{} `{}`", stage_name(Stage::Check), *commands.check));
  if (commands.test) present.push_back(fmt::format("{} `{}`", stage_name(Stage::Test), *commands.test));
  return fmt::format("{}", fmt::join(present, ", "));
}

std::string conflict_headline(std::size_t pairs) {
  // Noun and verb take their "s" in opposite cases: "1 pair conflicts", "3 pairs conflict".
  const bool one = pairs == 1;
  return fmt::format("✗ The layers don't merge: {} pair{} conflict{}.", pairs, one ? "" : "s", one ? "s" : "");
}

}  // namespace

// Runs the jobs for real. The overload below takes the job function as a parameter, which lets a
// caller watch or replace the runs.
std::expected<MergeTestReport, MergeError> test_the_merge(const MergeTestInput& input, const std::atomic<bool>& stop) {
  return test_the_merge(input, stop, layers::job::run);
}

// Goes from checks that only read to steps that change something: the log folder and the scratch
// checkout are not touched until the merge is clean and the commands are approved. A conflict or a
// lack of tests is a report, while refusals and failed steps are errors.
std::expected<MergeTestReport, MergeError> test_the_merge(const MergeTestInput& input, const std::atomic<bool>& stop,
                                                          const RunJob& job) {
  auto manifest = TRY(input.layers.manifest());
  const LayerRecord* tested = manifest.layer(input.layer);
  // An unknown id gives a null pointer, so that test must come before the others read the record.
  if (tested == nullptr || tested->id == "base" || tested->lifecycle != LayerLifecycle::Available) {
    return std::unexpected(MergeError::refused(Refusal::NotReady));
  }
  TRY(merge::check_git(input.root));
  auto config = TRY(layers::setup::load_config(input.root));
  if (config.sandbox) return std::unexpected(MergeError::refused(Refusal::BaseSandbox));
  if (config.database) return std::unexpected(MergeError::refused(Refusal::Database));

  const layers::git::Git git(input.root);
  // Resolved once and passed on as an id, so a commit made in Base during the test does not change
  // what is merged or where the commands are looked up.
  auto base_commit = git.run({"rev-parse", "HEAD"});
  if (!base_commit) return std::unexpected(MergeError{std::move(base_commit.error())});

  const merge::Part base{"Base", *base_commit};
  std::vector<std::string> descriptions;
  auto tested_part = TRY(layer_part(manifest, *tested, *base_commit, true, input.working));
  const merge::Part layer = tested_part->part;
  descriptions.push_back(tested_part->description);
  std::vector<merge::Part> others;
  for (const LayerRecord& record : manifest.layers) {
    // The others must be ready as well. The tested layer is skipped here because it already has
    // its own place in the chain.
    if (record.id == "base" || record.id == tested->id || record.lifecycle != LayerLifecycle::Available) continue;
    auto part = TRY(layer_part(manifest, record, *base_commit, false, input.working));
    // A layer without a part has nothing to merge and is left out of both the chain and the
    // description.
    if (!part) continue;
    others.push_back(part->part);
    descriptions.push_back(part->description);
  }

  const std::string title = fmt::format("Merge test: {}", tested->display_name);
  std::string merged_line = fmt::format("Merged: Base {} (committed work only), {}.\n", report::short_id(*base_commit, 7),
                                        fmt::join(descriptions, ", "));
  // Base's own edits are not in the test: said, so that a clean merge is
  // not read as covering them (the review counts them).
  if (auto left_out = layers::uncommitted_paths(input.root); left_out && *left_out > 0) {
    merged_line += fmt::format(
        "Base has uncommitted changes to {} file{}: they are not part of this test. Commit them in Base to test "
        "them too.\n",
        *left_out, *left_out == 1 ? "" : "s");
  }
  // Base comes first, the tested layer second and the others in manifest order. The conflicting
  // pairs are worked out from the same list.
  std::vector<merge::Part> chain_parts = {base, layer};
  chain_parts.insert(chain_parts.end(), others.begin(), others.end());
  auto chain = TRY(merge::merge_chain(input.root, chain_parts));
  if (std::holds_alternative<merge::Conflict>(chain)) {
    // Pairs are compared only once the whole chain has conflicted. The list may come back empty,
    // which the conflicts section has its own sentence for.
    auto pairs = TRY(merge::conflicting_pairs(input.root, chain_parts));
    MergeTestReport report =
        finish(tested->id, title, conflict_headline(pairs.size()), merged_line, "\n" + conflicts_markdown(pairs));
    report.conflict = true;
    return report;
  }

  // A layer may bring a sandbox in with its changes: the merged tree's
  // configuration is checked too (a broken one is Base's business).
  const std::string& head = std::get<merge::Merged>(chain).head;
  // A merged tree without the file, or with one that can't be parsed, is let through; a
  // configuration that parses and has a sandbox is refused.
  if (auto merged_text = git.run({"show", head + ":" + std::string(layers::setup::kConfigName)})) {
    auto merged_config = layers::setup::parse_config(*merged_text);
    if (merged_config && merged_config->sandbox) return std::unexpected(MergeError::refused(Refusal::MergedSandbox));
  }

  const std::string base_id = *base_commit;
  // Files are read from Base's commit, not from its folder or the merged tree, so a test file that
  // a layer adds does not influence which commands are found.
  const layers::setup::FileReader read = [&git, &base_id](std::string_view name) -> std::optional<std::string> {
    auto text = git.run({"show", base_id + ":" + std::string(name)});
    if (!text) return std::nullopt;
    return std::move(*text);
  };
  const std::optional<layers::setup::TestCommands> commands =
      layers::setup::test_commands(config, read, [&git, &base_id](std::string_view folder) {
        return layers::git::tree_names(git, base_id, folder);
      });
  // Nothing to run is not an error: the merge itself was clean, so the report says that and how to
  // add commands. No approval is asked for.
  if (!commands) {
    return finish(tested->id, title, std::string(kNoTests), merged_line,
                  fmt::format("\nAdd `check` and `test` to `{}` in Base, for example `test = \"npm test\"`.\n",
                              layers::setup::kConfigName));
  }

  // The repository chose these commands: they run only once trusted.
  if (input.approve) TRY(input.approve(Planned{config, *commands}));

  const fs::path logs = input.layers.root / "merge-test-logs";
  std::error_code ignored;
  // Clears the logs of the previous test so that the folder holds one test's files. The overload
  // with an error code does not throw, and its result is not looked at.
  fs::remove_all(logs, ignored);
  std::vector<std::uint16_t> taken;
  // Ports of all records are collected, whatever their lifecycle, so a layer that is not part of
  // this merge counts too.
  for (const LayerRecord& record : manifest.layers) {
    for (const layers::setup::LayerPort& port : record.ports) taken.push_back(port.port);
  }
  auto ports = TRY(layers::setup::allocate_ports(config.ports, 0, taken));
  layers::setup::EnvList env = layers::setup::layer_env("merge-test", ports);
  env.emplace_back("KORVALE_MERGE_TEST", "1");
  env.emplace_back("CI", "1");
  // The caller's variables go last and duplicates stay: CI=0 from the caller ends up behind the
  // CI=1 added above.
  env.insert(env.end(), input.env.begin(), input.env.end());

  const fs::path scratch = TRY(input.layers.scratch_path());
  // Has to be read before the runner makes the checkout. symlink_status does not follow links, so
  // a dangling link also counts as present. A cold start gives the first command more time.
  const bool cold = !fs::exists(fs::symlink_status(scratch, ignored));
  LiveRunner runner(LiveSetup{input, config, *commands, std::move(env), logs, command_limit(config), cold, stop, job});
  // The search decides which merges are worth running and asks the runner for each; what comes
  // back is already the verdict with its list of runs.
  const Finding finding = find_cause(runner, base, layer, others);

  MergeTestReport report = finish(tested->id, title, headline(finding, tested->display_name), merged_line,
                                  fmt::format("Commands (from {}): {}.\n\n{}", commands->source,
                                              commands_text(*commands), runs_markdown(finding, logs)));
  // Flaky and inconclusive verdicts count as not passed.
  report.passed = std::holds_alternative<verdict::PassesTogether>(finding.verdict);
  return report;
}

}  // namespace layer_review::merge_test
