// Opening a request: the checkout must be clean and on the request's
// branch, the tool must start, then the branch is pushed and the tool asked
// to create the request. Nothing is pushed before the tool is known to run.
#include <fmt/format.h>

#include "layer_review/pr/pr.h"
#include "layer_review/pr/tool.h"
#include "platform/errors/try.h"
#include "platform/text/utf8.h"

namespace layer_review::pr {

namespace {

std::expected<void, PrError> ready_to_open(const layers::git::Git& git, const PrRequest& request) {
  // Untracked files count: they would be missing from the request.
  auto status = TRY(git.run({"status", "--porcelain=v1", "-uall"}));
  if (!status.empty()) return std::unexpected(PrError{PrError::Uncommitted{}});

  auto head = TRY(git.output({"symbolic-ref", "--quiet", "--short", "HEAD"}));
  if (!head.success) return std::unexpected(PrError{PrError::NotOnBranch{}});
  const std::string current(text::trim(head.stdout_text));
  if (current != request.branch) return std::unexpected(PrError{PrError::WrongBranch{current}});
  return {};
}

}  // namespace

std::expected<OpenedPr, PrError> open_pr(const std::filesystem::path& checkout, const PrRequest& request,
                                         const PrOptions& options) {
  const layers::git::Git git(checkout);
  TRY(ready_to_open(git, request));

  auto remote = TRY(push_remote(checkout, options.remote));
  auto address = TRY(git.run({"remote", "get-url", "--end-of-options", remote}));
  const std::optional<Forge> forge = options.forge ? options.forge : forge_of(address);
  if (!forge) return std::unexpected(PrError{PrError::UnknownForge{address}});

  const layers::git::Git tool = tool::runner(checkout, *forge, options);
  // Only whether it starts matters; its version and exit status are its own.
  if (auto version = tool::run(tool, {"--version"}); !version) {
    if (tool::did_not_start(version.error())) {
      return std::unexpected(PrError{PrError::ToolMissing{std::string(tool_name(*forge))}});
    }
    return std::unexpected(PrError{std::move(version.error())});
  }

  // The push acts as the user: their credential helpers and ssh settings
  // must apply. It happens before the request exists, so a failure after it
  // leaves the branch pushed, which a second attempt simply repeats.
  layers::git::Git pusher = git;
  pusher.user_config = true;
  pusher.timeout = tool::kTimeout;
  TRY(pusher.run({"push", "--set-upstream", "--end-of-options", remote, request.branch}));

  auto created = TRY(tool::run(tool, pr_args(*forge, address, request)));
  if (created.success) {
    if (auto url = first_url(created.stdout_text)) return OpenedPr{*url, false};
  }
  const std::string both = created.stdout_text + "\n" + created.stderr_text;
  if (both.find("already exists") != std::string::npos) {
    if (auto url = first_url(both)) return OpenedPr{*url, true};
  }
  return std::unexpected(
      PrError{PrError::ToolFailed{tool::failure_detail(created.stdout_text, created.stderr_text),
                                  std::string(tool_name(*forge)), std::string(request_word(*forge))}});
}

}  // namespace layer_review::pr
