// The welcome card's rules that do not need a window: install help, the
// shell's dot on light and dark canvases, where a new node goes, and how
// long a copied install text reads as copied.
#include "korvale-desktop/canvas/surface/welcome/welcome.h"

#include <gtest/gtest.h>

namespace korvale_desktop::canvas::surface {
namespace {

using namespace std::chrono_literals;
namespace preset = model::node::preset;

TEST(WelcomeCard, InstallHelpPrefersTheCommandThenThePage) {
  struct Case {
    std::optional<std::string> unix_command;
    std::optional<std::string> docs;
    InstallHelp help;
  };
  // The rows with empty strings check that an empty value is passed over like an absent one: an
  // empty command falls through to the page, and two empties give no help at all.
  const Case cases[] = {
      {"npm i -g x", "https://x.example", {"Install it with: npm i -g x", "npm i -g x"}},
      {"", "https://x.example", {"Install it from https://x.example", "https://x.example"}},
      {std::nullopt, "https://x.example", {"Install it from https://x.example", "https://x.example"}},
      {"", "", {}},
      {std::nullopt, std::nullopt, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(install_help(c.unix_command, c.docs), c.help);
}

TEST(WelcomeCard, NamesAndColours) {
  EXPECT_EQ(welcome_host("wsl:Ubuntu"), "Ubuntu");
  // An alias without the prefix comes back whole.
  EXPECT_EQ(welcome_host("ada@box"), "ada@box");
  EXPECT_EQ(welcome_label(preset::ClaudeCode{}), "Claude Code");
  EXPECT_EQ(welcome_key(preset::CopilotCli{}), "copilot_cli");
  EXPECT_EQ(shell_dot(0xFFFFFFFFu), 0x3F7A52FFu);  // light canvas
  EXPECT_EQ(shell_dot(0x101014FFu), 0x8FC6A0FFu);  // dark canvas
  // Each channel is 128/255, about 0.502, which linearises to about 0.216; the three weights sum
  // to 1, so the luminance is about 0.216 too.
  EXPECT_EQ(shell_dot(0x808080FFu), 0x8FC6A0FFu);  // mid grey is darker than 0.5
}

TEST(WelcomeCard, ANewNodeIsCentredInTheVisibleAreaAtAnyZoomAndPan) {
  app_core::canvas::Camera camera;
  camera.x = 100;
  camera.y = -50;
  camera.zoom = 2;
  const auto at = welcome_place(camera, 1200, 800);
  // 1200 pixels at zoom 2 show 600 units, so the centre is 300 right of the camera's x and the
  // result is 160; y comes to -70 the same way.
  EXPECT_FLOAT_EQ(at.x, 100 + 300 - 240);
  EXPECT_FLOAT_EQ(at.y, -50 + 200 - 220);
}

TEST(WelcomeCard, ACopyReadsAsCopiedForTwoSecondsOnItsOwnChip) {
  const auto then = std::chrono::steady_clock::now();
  const std::optional copied = std::pair{model::node::AgentPreset{preset::Codex{}}, then};
  EXPECT_TRUE(just_copied(copied, preset::Codex{}, then + 1900ms));
  // The two-second span excludes its end: at exactly 2s the mark is gone.
  EXPECT_FALSE(just_copied(copied, preset::Codex{}, then + 2s));
  EXPECT_TRUE(just_copied(copied, preset::Codex{}, then - 5s)) << "a clock that went back";
  EXPECT_FALSE(just_copied(copied, preset::Grok{}, then));
  EXPECT_FALSE(just_copied(std::nullopt, preset::Codex{}, then));
  const std::optional custom = std::pair{model::node::AgentPreset{preset::Custom{"tool", {"a"}}}, then};
  // Two custom presets of the same name but different lists are different presets, so a copy for
  // one does not mark the other.
  EXPECT_TRUE(just_copied(custom, preset::Custom{"tool", {"a"}}, then));
  EXPECT_FALSE(just_copied(custom, preset::Custom{"tool", {"b"}}, then));
}

}  // namespace
}  // namespace korvale_desktop::canvas::surface
