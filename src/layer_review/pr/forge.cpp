// The forge side of a request that needs no process: what a remote address
// says about its host and repository, which forge that is, the create
// command's arguments, and the address in a tool's output.
#include <algorithm>

#include <fmt/format.h>

#include "layer_review/pr/pr.h"
#include "platform/text/utf8.h"

namespace layer_review::pr {

namespace {

// The public hosted services, where a bare "owner/name" is what the tools
// expect; any other host (a company's own server) is named in full.
constexpr std::string_view kGitHubPublicHost = "github.com";
constexpr std::string_view kGitLabPublicHost = "gitlab.com";

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
  return out;
}

std::string_view trim_slashes(std::string_view text) {
  while (text.starts_with('/')) text.remove_prefix(1);
  while (text.ends_with('/')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string_view tool_name(Forge forge) { return forge == Forge::GitHub ? "gh" : "glab"; }

std::string_view request_word(Forge forge) { return forge == Forge::GitHub ? "pull request" : "merge request"; }

std::optional<RemoteParts> remote_parts(std::string_view address) {
  address = text::trim(address);
  std::string_view host;
  std::string_view path;
  if (const size_t scheme = address.find("://"); scheme != std::string_view::npos) {
    const std::string_view rest = address.substr(scheme + 3);
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string_view authority = rest.substr(0, slash);
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    host = authority.substr(0, authority.find(':'));
    path = rest.substr(slash + 1);
  } else {
    // user@host:owner/name. A one-letter "host" is a drive letter, and a
    // slash before the colon makes it a local path.
    const size_t colon = address.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view before = address.substr(0, colon);
    if (before.size() < 2 || before.find('/') != std::string_view::npos) return std::nullopt;
    if (const size_t at = before.rfind('@'); at != std::string_view::npos) before.remove_prefix(at + 1);
    host = before;
    path = address.substr(colon + 1);
  }
  path = trim_slashes(path);
  if (path.ends_with(".git")) path.remove_suffix(4);
  if (host.empty() || path.find('/') == std::string_view::npos) return std::nullopt;
  return RemoteParts{ascii_lower(host), std::string(path)};
}

std::optional<Forge> forge_of(std::string_view address) {
  const auto parts = remote_parts(address);
  if (!parts) return std::nullopt;
  // GitLab first: a host that names both is most likely a GitLab that
  // mirrors from GitHub.
  if (parts->host.find("gitlab") != std::string::npos) return Forge::GitLab;
  if (parts->host.find("github") != std::string::npos) return Forge::GitHub;
  return std::nullopt;
}

std::vector<std::string> pr_args(Forge forge, std::string_view remote_address, const PrRequest& request) {
  std::vector<std::string> args;
  if (forge == Forge::GitHub) {
    args = {"pr", "create"};
  } else {
    args = {"mr", "create"};
  }
  // Naming the repository keeps the tool from guessing it from the
  // checkout's remotes, which may hold several.
  if (const auto parts = remote_parts(remote_address)) {
    args.emplace_back("--repo");
    if (forge == Forge::GitHub) {
      args.push_back(parts->host == kGitHubPublicHost ? parts->path : fmt::format("{}/{}", parts->host, parts->path));
    } else {
      args.push_back(parts->host == kGitLabPublicHost ? parts->path
                                                      : fmt::format("https://{}/{}", parts->host, parts->path));
    }
  }
  if (forge == Forge::GitHub) {
    args.insert(args.end(),
                {"--head", request.branch, "--base", request.base, "--title", request.title, "--body", request.body});
  } else {
    args.insert(args.end(), {"--source-branch", request.branch, "--target-branch", request.base, "--title",
                             request.title, "--description", request.body, "--yes"});
  }
  if (request.as_draft) args.emplace_back("--draft");
  return args;
}

std::optional<std::string> first_url(std::string_view text) {
  size_t start = 0;
  size_t at = 0;
  // One piece ends at white space or a parenthesis (an address printed as
  // "(https://…)" is still found).
  auto piece_is_url = [&](size_t end) {
    const std::string_view piece = text.substr(start, end - start);
    return piece.starts_with("https://") || piece.starts_with("http://");
  };
  while (at < text.size()) {
    const text::Decoded d = text::decode(text, at);
    const bool cut = d.code_point == U'(' || d.code_point == U')' || text::is_space(d.code_point);
    if (cut) {
      if (piece_is_url(at)) return std::string(text.substr(start, at - start));
      start = at + d.length;
    }
    at += d.length;
  }
  if (piece_is_url(text.size())) return std::string(text.substr(start));
  return std::nullopt;
}

}  // namespace layer_review::pr
