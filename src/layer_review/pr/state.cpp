// Asking the forge tool for a branch's requests and choosing the one whose
// state counts.
#include <fmt/format.h>

#include "layer_review/pr/state.h"
#include "layer_review/pr/tool.h"
#include "platform/errors/try.h"
#include "platform/text/utf8.h"

namespace layer_review::pr {

namespace {

std::vector<std::string> list_args(Forge forge, std::string_view branch) {
  if (forge == Forge::GitHub) {
    return {"pr",      "list", "--head", std::string(branch),
            "--state", "all",  "--json", "state,mergedAt,isCrossRepository,headRefOid",
            "--limit", "20"};
  }
  return {"mr", "list", fmt::format("--source-branch={}", branch), "--all", "--output", "json"};
}

// Only a full object id is looked up: a head field such as "main" must not
// be read as one of our own branches.
bool is_object_id(std::string_view text) {
  if (text.size() != 40 && text.size() != 64) return false;
  return text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

}  // namespace

std::expected<PrState, PrError> pr_state(const std::filesystem::path& folder, std::string_view branch,
                                         const PrOptions& options) {
  const layers::git::Git git(folder);
  auto remote = TRY(push_remote(folder, options.remote));
  auto address = TRY(git.run({"remote", "get-url", "--end-of-options", remote}));
  const std::optional<Forge> forge = options.forge ? options.forge : forge_of(address);
  if (!forge) return std::unexpected(PrError{PrError::UnknownForge{address}});

  const layers::git::Git tool = tool::runner(folder, *forge, options);
  auto listed = tool::run(tool, list_args(*forge, branch));
  if (!listed) {
    if (tool::did_not_start(listed.error())) {
      return std::unexpected(PrError{PrError::ToolMissing{std::string(tool_name(*forge))}});
    }
    return std::unexpected(PrError{std::move(listed.error())});
  }
  if (!listed->success) {
    // Only the start of what the tool said reaches the user.
    const std::string_view said = text::first_chars(text::trim(listed->stderr_text), tool::kDetailChars);
    return std::unexpected(PrError{
        PrError::ToolFailed{std::string(said), std::string(tool_name(*forge)), std::string(request_word(*forge))}});
  }
  // A list cut at the cap is not JSON worth reading.
  if (listed->truncated) return state::NoRequest{};

  // The branch's own head, as a full name so that a tag of the same name or
  // a name starting with "-" is never read instead.
  auto local_head = git.run({"rev-parse", "--verify", "--quiet", fmt::format("refs/heads/{}^{{commit}}", branch)});
  auto merged_head_counts = [&](std::string_view forge_head) {
    if (!local_head || local_head->empty() || !is_object_id(forge_head)) return true;
    const std::string head(forge_head);
    if (!git.ok({"cat-file", "-e", fmt::format("{}^{{commit}}", head)})) return true;
    return git.ok({"merge-base", "--is-ancestor", *local_head, head});
  };
  return state_from_list(*forge, listed->stdout_text, merged_head_counts);
}

}  // namespace layer_review::pr
