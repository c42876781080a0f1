// The real `gh`, signed in nowhere and with no forge to reach: the failure
// must reach the user as a plain sentence, with the branch pushed once and
// the layer's checkout left alone.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "layer_review/pr/pr.h"
#include "layer_review/pr/testing/stand_in_forge.h"
#include "platform/text/utf8.h"

namespace layer_review::pr {
namespace {

using testing::LayerBranch;

bool on_search_path(std::string_view program) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    const std::string folder(rest.substr(0, colon));
    if (!folder.empty() && ::access((folder + "/" + std::string(program)).c_str(), X_OK) == 0) return true;
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  return false;
}

TEST(OpenPrWithRealGh, NoLoginNoNetworkFailsWithTheToolsWords) {
  if (!on_search_path("gh")) GTEST_SKIP() << "gh is not installed (scripts/setup installs it)";
  LayerBranch layer;
  const std::string head = layer.head();
  const std::string status_before = layer.repo.must({"status", "--porcelain"});
  // A home and a configuration of its own: no sign-in, no token from here.
  std::filesystem::create_directories(layer.repo.temp / "home");
  std::filesystem::create_directories(layer.repo.temp / "gh-config");
  PrOptions options{.env = {{"HOME", (layer.repo.temp / "home").string()},
                            {"GH_CONFIG_DIR", (layer.repo.temp / "gh-config").string()},
                            {"GH_TOKEN", ""},
                            {"GITHUB_TOKEN", ""},
                            {"GH_ENTERPRISE_TOKEN", ""},
                            {"GITHUB_ENTERPRISE_TOKEN", ""},
                            {"GH_HOST", ""}}};
  const PrRequest request{layer.branch, "main", "Feature layer", "Body", false};

  auto opened = open_pr(layer.checkout(), request, options);
  ASSERT_FALSE(opened);
  const std::string text = opened.error().text();
  ASSERT_TRUE(std::holds_alternative<PrError::ToolFailed>(opened.error().value)) << text;
  EXPECT_TRUE(text.starts_with("gh could not open the pull request: ")) << text;
  // What the tool says depends on whether it thinks someone can answer it:
  // the sign-in command at a terminal, the token variable in automation.
  EXPECT_TRUE(text.find("gh auth login") != std::string::npos || text.find("GH_TOKEN") != std::string::npos) << text;
  EXPECT_LE(text::char_count(std::get<PrError::ToolFailed>(opened.error().value).detail), 301u);

  EXPECT_EQ(layer.pushed(), head);
  EXPECT_EQ(layer.pushes(), 1);
  EXPECT_EQ(layer.head(), head);
  EXPECT_EQ(layer.repo.must({"symbolic-ref", "--short", "HEAD"}), layer.branch);
  EXPECT_EQ(layer.repo.must({"status", "--porcelain"}), status_before);

  // With a token the tool tries the forge itself, which is not there: the
  // failure is the tool's own, and the token is nowhere in it.
  options.env.emplace_back("GH_TOKEN", "not-a-real-token-5f2c");
  auto again = open_pr(layer.checkout(), request, options);
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().text().starts_with("gh could not open the pull request: ")) << again.error().text();
  EXPECT_EQ(again.error().text().find("not-a-real-token-5f2c"), std::string::npos) << again.error().text();
  EXPECT_EQ(layer.pushed(), head);
  EXPECT_EQ(layer.head(), head);
  EXPECT_EQ(layer.repo.must({"status", "--porcelain"}), status_before);
}

}  // namespace
}  // namespace layer_review::pr
