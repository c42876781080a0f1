// Git addresses and environments of attached machines, and the refspec
// guard and head reading of git sync.
#include "app_core/git/git_remote.h"

#include <gtest/gtest.h>

namespace app_core::git_sync {
namespace {

// The machine is named "m" throughout, which is the name that error messages about the binding
// begin with.
model::HostBinding binding(std::string alias, std::string root, std::optional<std::string> user = std::nullopt,
                           std::optional<uint16_t> port = std::nullopt) {
  return model::HostBinding{"m", {std::move(alias), std::move(user), port}, std::move(root), std::nullopt};
}

// Folds both outcomes into one string, so that URLs and failures can be compared in the same way.
std::string url(const model::HostBinding& b, bool direct = false) {
  auto made = remote_url(b, direct);
  return made ? *made : "error: " + made.error();
}

TEST(GitAddresses, UrlForEachKindOfMachine) {
  EXPECT_EQ(url(binding("wsl:Ubuntu-22.04", "/home/me/app")), "wsl:/home/me/app");
  EXPECT_EQ(url(binding("box", "/srv/app", "me", 2222)), "ssh://me@box:2222/srv/app");
  // No port is set here; the drive path alone forces the long form, and the backslashes are turned
  // round.
  EXPECT_EQ(url(binding("box", "C:\\work\\app")), "ssh://box/C:/work/app");
  EXPECT_EQ(url(binding("box", "/home/me/app")), "box:/home/me/app");
  EXPECT_EQ(url(binding("box", "/home/me/app", "me")), "me@box:/home/me/app");
  // The same binding taken as direct gives the bare folder, with no host in front.
  EXPECT_EQ(url(binding("box", "C:\\work\\app"), true), "C:/work/app");
  EXPECT_EQ(url(binding("box", "relative")), "error: m: the project folder must be an absolute path");
  // The alias is checked even though the distribution's name would not show in the URL.
  EXPECT_EQ(url(binding("wsl:-x", "/x")), "error: -x is not a WSL distribution name");
}

TEST(GitAddresses, EnvironmentForwardsWslThroughItsShell) {
  const Env wsl = remote_env(binding("wsl:Ubuntu-22.04", "/x")).value();
  EXPECT_EQ(wsl, (Env{{"GIT_SSH_COMMAND", "wsl.exe -d Ubuntu-22.04 -e sh -c 'eval \"$2\"' wsl"},
                      {"GIT_SSH_VARIANT", "simple"}}));
  EXPECT_TRUE(remote_env(binding("box", "/x")).value().empty());
  // Nothing is left after "wsl:", so the message opens with the space that follows the empty name.
  EXPECT_EQ(remote_env(binding("wsl:", "/x")).error(), " is not a WSL distribution name");
  // An empty prefix must not leave a space at the front of the command.
  EXPECT_EQ(forwarding_command(""), "sh -c 'eval \"$2\"' wsl");
  // The letter "ü" falls outside the ASCII set, and the empty name is refused before its first
  // character is looked at.
  for (const char* bad : {"a b", "a/b", "Ubuntü", "-x", ""}) EXPECT_FALSE(wsl_distro(bad)) << bad;
  EXPECT_EQ(wsl_distro("Debian_12.x-1").value(), "Debian_12.x-1");
}

TEST(GitSyncGuard, OnlyBranchesIntoOurRemoteRefs) {
  // An empty error means that guard accepts the refspec. The refused ones each break one rule: no
  // destination, ".." in a name, nothing between "korvale-" and the slash or the end, a source
  // outside refs/heads, a destination outside the remote refs, or a second colon.
  const struct {
    const char* refspec;
    const char* error;
  } cases[] = {
      {"+refs/heads/*:refs/remotes/korvale-lab/*", ""},
      {"+refs/heads/main:refs/remotes/korvale-local/main", ""},
      {"refs/heads/main", "refspec refs/heads/main names no destination"},
      {"+refs/heads/a..b:refs/remotes/korvale-local/a..b",
       "refspec +refs/heads/a..b:refs/remotes/korvale-local/a..b would write outside refs/remotes/korvale-*"},
      {"+refs/heads/*:refs/remotes/korvale-/*",
       "refspec +refs/heads/*:refs/remotes/korvale-/* would write outside refs/remotes/korvale-*"},
      {"+refs/heads/*:refs/remotes/korvale-",
       "refspec +refs/heads/*:refs/remotes/korvale- would write outside refs/remotes/korvale-*"},
      {"+refs/tags/*:refs/remotes/korvale-lab/*",
       "refspec +refs/tags/*:refs/remotes/korvale-lab/* would write outside refs/remotes/korvale-*"},
      {"+refs/heads/*:refs/heads/*", "refspec +refs/heads/*:refs/heads/* would write outside refs/remotes/korvale-*"},
      {"+refs/heads/*:refs/remotes/korvale-a:b/*",
       "refspec +refs/heads/*:refs/remotes/korvale-a:b/* would write outside refs/remotes/korvale-*"},
  };
  for (const auto& c : cases) {
    auto guarded = guard(c.refspec);
    EXPECT_EQ(guarded ? std::string() : guarded.error(), c.error) << c.refspec;
  }
}

TEST(GitSyncHead, ReadFromLsRemote) {
  // Both lines are needed: the "ref:" line gives the branch and the other the commit id, which is
  // cut to its first seven characters.
  EXPECT_EQ(parse_remote_head("ref: refs/heads/main\tHEAD\n0123456789abcdef0123\tHEAD\n"), (Head{"main", "0123456"}));
  EXPECT_EQ(parse_remote_head("ref: refs/heads/main\tHEAD\n"), std::nullopt);
  // An id without a branch is no head, just as a branch without an id is none.
  EXPECT_EQ(parse_remote_head("0123456789abcdef\tHEAD\n"), std::nullopt);
  EXPECT_EQ(parse_remote_head(""), std::nullopt);
  // The two lines may come in either order, and the last may lack its line feed.
  EXPECT_EQ(parse_remote_head("abcdef1234\tHEAD\nref: refs/heads/x\tHEAD"), (Head{"x", "abcdef1"}));
}

}  // namespace
}  // namespace app_core::git_sync
