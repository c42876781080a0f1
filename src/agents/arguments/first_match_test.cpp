/*
 * Checks the option search against lists of arguments with attached, "=" and separate values, and
 * the text that should come back for them.
 */
#include "agents/arguments/first_match.h"

#include <gtest/gtest.h>

#include <vector>

namespace agents::launch {
namespace {

using Args = std::vector<std::string>;

TEST(FirstMatch, NameAndValuePrefixHoweverTheOptionIsWritten) {
  static constexpr std::string_view kFeatures[] = {"-c features"};
  // Without a value prefix the name alone is enough to match. Names are compared whole, so
  // "--models" still fails.
  static constexpr std::string_view kModel[] = {"--model", "-m"};
  const struct {
    // A span holds no copy, so the pattern arrays must outlive the table.
    std::span<const std::string_view> patterns;
    Args args;
    std::optional<std::string> want;
  } cases[] = {
      {kFeatures, {"-c", "model=m"}, std::nullopt},
      {kFeatures, {"-cfeatures.x=1"}, "-cfeatures.x=1"},
      {kFeatures, {"-c=features.x"}, "-c=features.x"},
      {kFeatures, {"-c"}, std::nullopt},
      {kFeatures, {"-c", "features.y=2"}, "-c"},
      {kModel, {"--model=o3"}, "--model=o3"},
      {kModel, {"x", "-mo3", "--model"}, "-mo3"},
      {kModel, {"--models"}, std::nullopt},
      // An argument that served as a value is tried in its own turn.
      {kModel, {"--flag", "--model"}, "--model"},
  };
  // The first argument is printed on a failure; front() needs an element, so no row may have an
  // empty list.
  for (const auto& c : cases) EXPECT_EQ(first_match(c.patterns, c.args), c.want) << c.args.front();
}

TEST(CodexFeaturesChoice, AsTypedWithASeparateValueJoined) {
  EXPECT_EQ(codex_features_choice(Args{"-c", "features.x=1"}), "-c features.x=1");
  EXPECT_EQ(codex_features_choice(Args{"--config=features.x=1"}), "--config=features.x=1");
  // Only the value is joined; the "z" after it is left out.
  EXPECT_EQ(codex_features_choice(Args{"--config", "features.web=true", "z"}), "--config features.web=true");
  EXPECT_EQ(codex_features_choice(Args{"-c"}), std::nullopt);
  EXPECT_EQ(codex_features_choice(Args{"-c", "model=m"}), std::nullopt);
}

}  // namespace
}  // namespace agents::launch
