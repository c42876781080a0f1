#include "layer_review/pr/tool.h"

#include "platform/text/lines.h"
#include "platform/text/utf8.h"

namespace layer_review::pr::tool {

namespace {

// Fixed, in this order, for both tools: a forge tool that wants to ask
// something or announce an update would hang or clutter the answer.
constexpr std::string_view kToolEnv[] = {"GH_PROMPT_DISABLED", "GH_NO_UPDATE_NOTIFIER", "GLAB_NO_PROMPT", "NO_COLOR"};

// The runner's own words for a program that did not start, as against a
// time-out or a failed wait.
constexpr std::string_view kCouldNotRun = "could not run ";

}  // namespace

layers::git::Git runner(const std::filesystem::path& folder, Forge forge, const PrOptions& options) {
  layers::git::Git git(folder);
  git.program = options.program ? *options.program : std::string(tool_name(forge));
  for (std::string_view name : kToolEnv) git.extra_env.emplace_back(std::string(name), "1");
  git.timeout = kTimeout;
  for (const auto& pair : options.env) git.extra_env.push_back(pair);
  return git;
}

std::expected<layers::git::GitOutput, layers::git::GitError> run(const layers::git::Git& tool,
                                                                 const std::vector<std::string>& args) {
  return tool.output_capped(args, kOutputCap);
}

bool did_not_start(const layers::git::GitError& error) { return error.detail.starts_with(kCouldNotRun); }

std::string failure_detail(std::string_view stdout_text, std::string_view stderr_text) {
  const std::string_view source = text::trim(stderr_text).empty() ? stdout_text : stderr_text;
  std::string joined;
  for (std::string_view piece : text::lines(source)) {
    const std::string_view line = text::trim(piece);
    if (line.empty()) continue;
    if (!joined.empty()) joined += "; ";
    joined += line;
  }
  if (joined.empty()) return "no output";
  if (text::char_count(joined) > kDetailChars) {
    std::string cut(text::first_chars(joined, kDetailChars));
    cut += "\u2026";
    return cut;
  }
  return joined;
}

}  // namespace layer_review::pr::tool
