#include "korvaled/services/agent_setup.h"

#include <gtest/gtest.h>

#include <chrono>

#include "cli_reference/texts.h"
#include "test_support/test_support.h"

namespace korvaled::services::agent_setup {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::write_file;

TEST(AgentSetup, ServerCopiesAreKnownByName) {
  EXPECT_TRUE(is_host_server("/home/a/.korvale/korvale-server-0.1.30"));
  EXPECT_TRUE(is_host_server("korvale-server"));
  EXPECT_FALSE(is_host_server("/usr/bin/korvaled"));
  EXPECT_FALSE(is_host_server("/usr/bin/korvale-serve"));
  EXPECT_FALSE(is_host_server("/"));
}

TEST(AgentSetup, ThePlainLinkPointsAtTheToolBesideTheService) {
  TempDir dir;
  write_file(dir / "korvale-cli-0.2", "new");
  EXPECT_EQ(link_plain_cli(dir / "korvale-cli-0.2").value(), dir / "korvale");
  EXPECT_EQ(fs::read_symlink(dir / "korvale"), "korvale-cli-0.2");
  // Already right: left alone.
  EXPECT_EQ(link_plain_cli(dir / "korvale-cli-0.2").value(), dir / "korvale");
  // An older tool's link, or an absolute one, is replaced.
  fs::remove(dir / "korvale");
  fs::create_symlink(dir / "korvale-cli-0.2", dir / "korvale");
  EXPECT_EQ(link_plain_cli(dir / "korvale-cli-0.2").value(), dir / "korvale");
  EXPECT_EQ(fs::read_symlink(dir / "korvale"), "korvale-cli-0.2");
  // The tool already has the plain name, or a real file holds it.
  EXPECT_EQ(link_plain_cli(dir / "korvale").value(), std::nullopt);
  fs::remove(dir / "korvale");
  write_file(dir / "korvale", "mine");
  EXPECT_EQ(link_plain_cli(dir / "korvale-cli-0.2").value(), std::nullopt);
  EXPECT_EQ(test_support::read_text(dir / "korvale"), "mine");
}

// The skill the service writes is the tool's own text, kept in one place,
// and a copy already current is not written again.
TEST(AgentSetup, TheSkillWrittenIsTheToolsOwnAndOnlyOnce) {
  TempDir home;
  fs::create_directories(home / ".codex");
  const auto refresh_now = [&] {
    sys::ThreadSet threads;
    install_skills_in_background(threads, home.path());
  };
  refresh_now();
  const fs::path skill = home / ".codex/skills/korvale/SKILL.md";
  EXPECT_EQ(test_support::read_text(skill), cli_reference::skill());
  EXPECT_FALSE(fs::exists(home / ".claude"));
  const auto written_at = fs::last_write_time(skill);
  fs::last_write_time(skill, written_at - std::chrono::hours(1));
  refresh_now();
  EXPECT_EQ(fs::last_write_time(skill), written_at - std::chrono::hours(1));
}

}  // namespace
}  // namespace korvaled::services::agent_setup
