#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "layers/git.h"

// Pull requests (GitHub) and merge requests (GitLab) for a layer's branch,
// through the forges' own command-line tools, `gh` and `glab`: the checks
// that the checkout is ready, the push, then the tool with prompts and
// update notices off; a request that already exists counts as success. Also
// the pieces the caller puts together first: the remote, the target branch,
// the title and body. Everything blocks on child processes: run it in the
// background. No state.
//
//   auto remote = pr::push_remote(dir, std::nullopt);
//   auto opened = pr::open_pr(dir, {branch, base, title, body, false}, {.remote = *remote});
//   if (opened) open_in_browser(opened->url);
namespace layer_review::pr {

enum class Forge {
  GitHub,
  GitLab
};
std::string_view tool_name(Forge forge);     // "gh", "glab"
std::string_view request_word(Forge forge);  // "pull request", "merge request"

struct PrRequest {
  std::string branch;  // the head: the checkout's current branch
  std::string base;
  std::string title;
  std::string body;
  bool as_draft = false;
};

struct PrOptions {
  std::vector<std::pair<std::string, std::string>> env;  // after the fixed ones; never logged
  std::optional<std::string> remote;
  std::optional<std::string> program;  // instead of "gh" / "glab"
  std::optional<Forge> forge;          // else decided from the remote address
};

struct OpenedPr {
  std::string url;
  bool existed = false;
  friend bool operator==(const OpenedPr&, const OpenedPr&) = default;
};

struct PrError {
  struct Uncommitted {};
  struct NotOnBranch {};
  struct WrongBranch {
    std::string current;
  };
  struct NoRemote {};
  struct UnknownForge {
    std::string address;
  };
  struct ToolMissing {
    std::string tool;
  };
  struct ToolFailed {
    std::string detail;  // bounded: at most 300 characters and "…"
    std::string tool;
    std::string kind;
  };
  std::variant<layers::git::GitError, Uncommitted, NotOnBranch, WrongBranch, NoRemote, UnknownForge, ToolMissing,
               ToolFailed>
      value;
  std::string text() const;
};

struct RemoteParts {
  std::string host;  // ASCII lower case
  std::string path;  // "owner/name"
  friend bool operator==(const RemoteParts&, const RemoteParts&) = default;
};

// Refuses a checkout with any change (untracked files count), one not on
// `request.branch`, a repository without remotes and an address of no
// known forge, all before anything runs but git queries; then checks that
// the tool starts ("--version"), pushes the branch with --set-upstream as
// the user's own git would (their credential helpers and ssh settings),
// and runs the tool's create command. Nothing is pushed before the tool is
// known to start; a failure after the push leaves the branch pushed. The
// tool's output is read up to a few MiB; what a failure shows of it is at
// most 300 characters and "…".
std::expected<OpenedPr, PrError> open_pr(const std::filesystem::path& checkout, const PrRequest& request,
                                         const PrOptions& options);
// The create command: "--repo" names the repository (a bare "owner/name"
// on github.com and gitlab.com, host-qualified elsewhere) when the address
// has parts.
std::vector<std::string> pr_args(Forge forge, std::string_view remote_address, const PrRequest& request);
struct PrText {
  std::string title;
  std::string body;  // always ends "\nOpened from a Korvale layer.\n"
};
// Title and body from the subjects of the commits after `since`: the one
// subject, or `fallback_title` for none or several.
std::expected<PrText, layers::git::GitError> pr_text(const std::filesystem::path& folder, std::string_view since,
                                                     std::string_view fallback_title);
// The remote's default branch, else the fallback folder's branch unless it
// is a layer's ("korvale/…"), else "main". Never fails.
std::string base_branch(const std::filesystem::path& checkout, const std::filesystem::path& fallback,
                        std::string_view remote);
// `preferred` when listed, else "origin" when listed, else the first remote
// git lists (git sorts them by name).
std::expected<std::string, PrError> push_remote(const std::filesystem::path& folder,
                                                const std::optional<std::string>& preferred);
// Host (lower case) and "owner/name" of an https, ssh or scp-form address;
// nothing for a local path or a path without an owner.
std::optional<RemoteParts> remote_parts(std::string_view address);
// GitLab when the host names it, else GitHub when the host names that.
std::optional<Forge> forge_of(std::string_view address);
// The first piece of the text (cut at white space and parentheses) that
// starts "https://" or "http://".
std::optional<std::string> first_url(std::string_view text);

}  // namespace layer_review::pr
