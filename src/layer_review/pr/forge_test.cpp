// The pure pieces of a request: remote addresses, forges, the create
// command, the address in a tool's answer, the user texts and the bounded
// summary of a failed create.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "layer_review/pr/pr.h"
#include "layer_review/pr/tool.h"

namespace layer_review::pr {
namespace {

TEST(RemoteParts, AddressesOfEveryForm) {
  const std::pair<std::string, std::optional<RemoteParts>> cases[] = {
      {"https://GitHub.com/owner/repo.git/", RemoteParts{"github.com", "owner/repo"}},
      {"  https://github.com/owner/repo\n", RemoteParts{"github.com", "owner/repo"}},
      {"ssh://git@Git.Example.org:2222/owner/repo.git", RemoteParts{"git.example.org", "owner/repo"}},
      {"git@github.com:owner/repo.git", RemoteParts{"github.com", "owner/repo"}},
      {"github.com:owner/repo", RemoteParts{"github.com", "owner/repo"}},
      {"https://user:token@gitlab.example/group/sub/repo.git", RemoteParts{"gitlab.example", "group/sub/repo"}},
      // Only one ".git" goes.
      {"https://host.example/owner/repo.git.git", RemoteParts{"host.example", "owner/repo.git"}},
      {"C:\\Users\\me\\repo", std::nullopt},
      {"/srv/git/owner/repo.git", std::nullopt},
      {"./owner/repo:x", std::nullopt},
      {"https://github.com/repo.git", std::nullopt},
      {"https://github.com", std::nullopt},
      {"https:///owner/repo", std::nullopt},
      {"git@:owner/repo", std::nullopt},
      {"git@github.com:repo", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [address, parts] : cases) EXPECT_EQ(remote_parts(address), parts) << address;
}

TEST(ForgeOf, HostDecidesAndGitLabWins) {
  const std::pair<std::string, std::optional<Forge>> cases[] = {
      {"https://github.com/o/r.git", Forge::GitHub},   {"git@github.example:o/r.git", Forge::GitHub},
      {"https://gitlab.com/o/r.git", Forge::GitLab},   {"https://gitlab-mirror-of-github.example/o/r", Forge::GitLab},
      {"https://code.example/github/r", std::nullopt},  // only the host counts
      {"https://example.org/o/r.git", std::nullopt},   {"/local/path", std::nullopt},
  };
  for (const auto& [address, forge] : cases) EXPECT_EQ(forge_of(address), forge) << address;
}

TEST(PrArgs, RepositoryValuePerForgeAndHost) {
  const PrRequest request{"korvale/x", "main", "Title", "Body", false};
  using Args = std::vector<std::string>;
  EXPECT_EQ(pr_args(Forge::GitHub, "git@github.com:owner/repo.git", request),
            (Args{"pr", "create", "--repo", "owner/repo", "--head", "korvale/x", "--base", "main", "--title", "Title",
                  "--body", "Body"}));
  EXPECT_EQ(pr_args(Forge::GitHub, "https://github.example/owner/repo.git", request),
            (Args{"pr", "create", "--repo", "github.example/owner/repo", "--head", "korvale/x", "--base", "main",
                  "--title", "Title", "--body", "Body"}));
  EXPECT_EQ(pr_args(Forge::GitLab, "https://gitlab.com/group/repo", request),
            (Args{"mr", "create", "--repo", "group/repo", "--source-branch", "korvale/x", "--target-branch", "main",
                  "--title", "Title", "--description", "Body", "--yes"}));
  EXPECT_EQ(pr_args(Forge::GitLab, "git@gitlab.example:group/sub/repo.git", request),
            (Args{"mr", "create", "--repo", "https://gitlab.example/group/sub/repo", "--source-branch", "korvale/x",
                  "--target-branch", "main", "--title", "Title", "--description", "Body", "--yes"}));
  // No parts: the tool finds the repository from the checkout.
  PrRequest draft = request;
  draft.as_draft = true;
  EXPECT_EQ(pr_args(Forge::GitHub, "/srv/repo", draft), (Args{"pr", "create", "--head", "korvale/x", "--base", "main",
                                                              "--title", "Title", "--body", "Body", "--draft"}));
}

TEST(FirstUrl, FirstAddressPieceAsItStands) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"https://github.com/o/r/pull/1\n", "https://github.com/o/r/pull/1"},
      {"Creating pull request\n\nhttps://h/o/r/pull/2", "https://h/o/r/pull/2"},
      {"see (http://h/o/r/-/merge_requests/3) now", "http://h/o/r/-/merge_requests/3"},
      {"exists: https://h/p/4.", "https://h/p/4."},
      {"a\u3000https://h/p/5\u00a0b", "https://h/p/5"},
      {"nohttps://h/p and https://h/q", "https://h/q"},
      {"ftp://h/p", std::nullopt},
      {"https:/h/p", std::nullopt},
      {"", std::nullopt},
      {"\xff\xfehttps://h/p", std::nullopt},
  };
  for (const auto& [text, url] : cases) EXPECT_EQ(first_url(text), url) << text;
}

TEST(PrError, UserTexts) {
  const std::pair<PrError, std::string> cases[] = {
      {PrError{layers::git::GitError{"push --set-upstream origin b", "denied"}},
       "git push --set-upstream origin b failed: denied"},
      {PrError{PrError::Uncommitted{}}, "this layer has uncommitted changes; commit them first"},
      {PrError{PrError::NotOnBranch{}}, "this layer is not on a branch"},
      {PrError{PrError::WrongBranch{"main"}}, "this layer is on main, not the branch being opened"},
      {PrError{PrError::NoRemote{}},
       "the repository has no remote to push to; add one with `git remote add origin <address>`, then try again"},
      {PrError{PrError::UnknownForge{"https://example.org/o/r"}},
       "Korvale can't tell whether https://example.org/o/r is on GitHub or GitLab"},
      {PrError{PrError::ToolMissing{"glab"}}, "glab is not installed; install it and sign in with `glab auth login`"},
      {PrError{PrError::ToolFailed{"no output", "gh", "pull request"}},
       "gh could not open the pull request: no output"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.text(), text);
}

TEST(ToolFailureDetail, LinesJoinedAndBounded) {
  const std::string long_line(301, 'x');
  struct Case {
    std::string out, err, detail;
  };
  const Case cases[] = {
      {"first\n\n  second  \n", " \n\t", "first; second"},
      {"ignored when stderr speaks", "bad\r\nworse\n", "bad; worse"},
      {"", "", "no output"},
      {" \n ", "\n", "no output"},
      {"", long_line, std::string(300, 'x') + "\u2026"},
      {"", std::string(300, 'y'), std::string(300, 'y')},
      // Characters, not bytes: a cut never splits one.
      {"", std::string(299, 'z') + "\u00e9\u00e9", std::string(299, 'z') + "\u00e9\u2026"},
  };
  for (const Case& c : cases) EXPECT_EQ(tool::failure_detail(c.out, c.err), c.detail) << c.out << "|" << c.err;
}

}  // namespace
}  // namespace layer_review::pr
