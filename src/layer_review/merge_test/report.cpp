// The report's texts: the verdict's headline, the runs section and the
// conflicts section of the merge-test note.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "layer_review/merge_test/cause.h"
#include "platform/text/utf8.h"

namespace layer_review::merge_test {

namespace {

// "A", "A and B", "A, B and C".
std::string names(const std::vector<std::string>& labels) {
  // An empty list gives an empty string. The check also protects the code below, where end() - 1
  // and back() need at least one element.
  if (labels.empty()) return {};
  // Without this case head would be empty and a single label would come out as " and A".
  if (labels.size() == 1) return labels.front();
  // The last label is kept apart so that commas join the rest: "A", "B", "C" become "A, B" and
  // then "A, B and C".
  const std::vector<std::string> head(labels.begin(), labels.end() - 1);
  return fmt::format("{} and {}", fmt::join(head, ", "), labels.back());
}

// "4s" under a minute, else "1m 15s" (whole seconds).
std::string duration(std::chrono::nanoseconds elapsed) {
  // The cast cuts towards zero instead of rounding, so 59,999 ms stays "59s" and does not become
  // "1m 0s".
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  if (seconds < 60) return fmt::format("{}s", seconds);
  return fmt::format("{}m {}s", seconds / 60, seconds % 60);
}

// Turns how a step ended into text by visiting its end. The stage name and the time are worked out
// once and shared by the overloads. std::visit needs an overload for each kind of end, so a new
// kind must get its text here before this compiles.
std::string step_text(const Step& step) {
  const std::string_view stage = stage_name(step.stage);
  struct Text {
    std::string_view stage;
    std::string time;
    std::string operator()(const layers::job::end::Exited& exited) const {
      // A process ended by a signal has no exit code. This must be ruled out first, because both
      // lines below dereference the code.
      if (!exited.code) return fmt::format("{} ✗ {} (ended by a signal)", stage, time);
      if (*exited.code == 0) return fmt::format("{} ✓ {}", stage, time);
      return fmt::format("{} ✗ {} (exit {})", stage, time, *exited.code);
    }
    std::string operator()(const layers::job::end::NotFound&) const {
      return fmt::format("{}: command not found", stage);
    }
    std::string operator()(const layers::job::end::TimedOut&) const {
      return fmt::format("{}: timed out after {}", stage, time);
    }
    std::string operator()(const layers::job::end::Stopped&) const { return fmt::format("{}: stopped", stage); }
    std::string operator()(const layers::job::end::NotStarted& not_started) const {
      return fmt::format("{}: didn't start ({})", stage, not_started.why);
    }
  };
  // The cast hands std::visit the variant type that JobEnd names, and the overloads are chosen by
  // its current alternative.
  return std::visit(Text{stage, duration(step.elapsed)}, static_cast<const layers::job::JobEnd::variant&>(step.end));
}

// Joins the step texts with " · ". A failed outcome adds nothing, since its step already shows ✗,
// but an errored one carries a message that is put in brackets behind the steps.
std::string run_text(const RunReport& report) {
  std::vector<std::string> steps;
  for (const Step& step : report.steps) steps.push_back(step_text(step));
  std::string text = fmt::format("{}", fmt::join(steps, " · "));
  if (const auto* errored = std::get_if<outcome::Errored>(&report.outcome)) {
    // A run that ended before its first step has no step text, so the message stands alone:
    // "stopped" and not " (stopped)".
    text = steps.empty() ? errored->message : fmt::format("{} ({})", text, errored->message);
  }
  return text;
}

}  // namespace

std::string_view stage_name(Stage stage) { return stage == Stage::Check ? "check" : "test"; }

// Picks the sentence by the verdict's alternative. The layer name is held as a view while the text
// is formatted, and the returned string owns its own copy.
std::string headline(const Finding& finding, std::string_view layer_name) {
  struct Text {
    std::string_view n;
    std::string operator()(const verdict::PassesTogether&) const {
      return fmt::format("✓ Passes together: {} merged with the others builds and passes.", n);
    }
    std::string operator()(const verdict::BaseFails&) const { return "✗ Base already fails, without any layer."; }
    std::string operator()(const verdict::FailsAlone&) const {
      return fmt::format("✗ {} fails on its own, merged with Base.", n);
    }
    std::string operator()(const verdict::OthersFail& others) const {
      // Verb and pronoun follow the count: "A fails on its own", but "A and B fail on their own".
      const bool one = others.labels.size() == 1;
      return fmt::format("✗ {} {} on {} own, without {}.", names(others.labels), one ? "fails" : "fail",
                         one ? "its" : "their", n);
    }
    std::string operator()(const verdict::OthersBreak&) const {
      return fmt::format("✗ The other layers break each other, without {}.", n);
    }
    std::string operator()(const verdict::BreaksWith& with) const {
      return fmt::format("✗ {} and {} break each other.", n, names(with.labels));
    }
    std::string operator()(const verdict::NeedsSeveral&) const {
      return fmt::format("✗ Fails only when {} is merged with two or more other layers at once.", n);
    }
    std::string operator()(const verdict::Flaky&) const {
      return "? Failed once and passed on a second try: probably a flaky test.";
    }
    std::string operator()(const verdict::Inconclusive& inconclusive) const {
      // The full stop is added here, so the message comes without one: "stopped" gives "?
      // Inconclusive: stopped."
      return fmt::format("? Inconclusive: {}.", inconclusive.message);
    }
  };
  return std::visit(Text{layer_name}, finding.verdict);
}

std::string runs_markdown(const Finding& finding, const std::filesystem::path& logs) {
  std::string out = "## Runs\n\n";
  for (const RunLine& line : finding.runs) {
    // A line that reuses an earlier merge points to it by label. This is tested first because its
    // report may be a filled copy, which would otherwise be listed like a second run.
    if (line.same_as) {
      out += fmt::format("- {}: same merge as {}\n", line.label, *line.same_as);
    } else {
      out += fmt::format("- {}: {}\n", line.label, run_text(line.report));
    }
  }
  if (!finding.skipped.empty()) {
    out += fmt::format("\nOnly the first {} other layers were tried one by one; not tried: {}.\n", kCandidates,
                       fmt::join(finding.skipped, ", "));
  }
  for (const RunLine& line : finding.runs) {
    // Looks for the first run that did not pass and has output to show. A reused merge is passed
    // over, and so is a failure with an empty tail; an errored run with a tail does qualify.
    if (line.same_as || std::holds_alternative<outcome::Passed>(line.report.outcome) || line.report.tail.empty()) {
      continue;
    }
    const std::size_t count = line.report.tail.size();
    const std::string lines = count == 1 ? std::string("its last line") : fmt::format("its last {} lines", count);
    std::vector<std::string> block;
    // Four leading spaces make a Markdown code block, so the output is shown as it was printed. A
    // line's own indent is kept behind them.
    for (const std::string& text : line.report.tail) block.push_back("    " + text);
    out += fmt::format("\n## Output of the first failure ({}, {})\n\n{}\n", line.label, lines, fmt::join(block, "\n"));
    // One output section at most: later failures are left to their log files.
    break;
  }
  // A native path is raw bytes and need not be valid UTF-8, while the note is text, so the path is
  // converted first.
  out += fmt::format("\nLogs: {}\n", text::lossy_utf8(logs.native()));
  return out;
}

std::string conflicts_markdown(const std::vector<merge::PairConflict>& pairs) {
  std::string out = "## Conflicts\n\n";
  bool lockfile = false;
  for (const merge::PairConflict& pair : pairs) {
    std::vector<std::string> files;
    for (const std::string& file : pair.files) {
      files.push_back(fmt::format("`{}`", file));
      // Once set, the flag stays set over all pairs, so the lockfile advice appears once however
      // many lockfiles conflict.
      lockfile = lockfile || merge::is_lockfile(file);
    }
    out += fmt::format("- **{}** and **{}**: {}\n", pair.first, pair.second, fmt::join(files, ", "));
  }
  // An empty list is a real result: a third layer can conflict with the combined work of two
  // others and still merge with each of them alone.
  if (pairs.empty()) out += "Merging all the layers together conflicts, but no two of them conflict on their own.\n";
  if (lockfile) {
    out +=
        "\nA lockfile conflict usually means two layers added dependencies. Merge one layer, then ask the other's "
        "agent to rebase and update its lockfile.\n";
  }
  return out;
}

}  // namespace layer_review::merge_test
