/*
 * Checks each policy question against small hand-made policies, mostly as tables of cases with the
 * exact refusal expected. Many cases set only the organisation's or only the managed policy, which
 * shows that either one is enough to refuse; others set both, to show how they combine and which
 * refusal is given first. The last tests use the closed managed policy, the telemetry cap and the
 * raw input flag.
 */
#include "entitlement/effective.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entitlement/managed/loaded.h"

namespace entitlement {
namespace {

using List = std::vector<std::string>;

// The sentence is spelled out here and not taken from the code under test, so any change to what
// the user reads fails a test.
const std::string kSandboxText =
    "your organisation allows skipping permissions only inside a sandbox; add a [sandbox] to .korvale/layers.toml or "
    "turn skipping off";

// Builds the expected refusal with the preset exactly as given, so a changed letter case or a lost
// space would show.
std::string preset_text(std::string_view preset) {
  return "your organisation does not allow " + std::string(preset) + " agents";
}
std::string model_text(std::string_view model) {
  return "your organisation does not allow the " + std::string(model) + " model";
}

// Fills one slot and leaves the other unset, so a refusal can come only from the policy passed in.
Effective org(OrgPolicy p) { return Effective{.org = std::move(p)}; }
Effective managed(OrgPolicy p) { return Effective{.managed = std::move(p)}; }

// The list is set but empty, which is not the same as unset: it refuses every preset, and only the
// callers' exception lets "shell" through.
const OrgPolicy kNoPresets{.allowed_presets = List{}};
const OrgPolicy kSandboxForSkip{.sandbox_required_for_skip = true};

TEST(EffectiveLaunch, PresetsModelsAndTheSandboxRule) {
  struct Case {
    // Printed when the case fails, since many rows share the same preset.
    std::string_view what;
    Effective policies;
    LaunchRequest request;
    Refusal expected;
  };
  // The rows go from single rules to their order. Presets are compared with letter case, models
  // without it, but a trailing space still makes a different model. Where two rules are broken at
  // once, the expected text shows which is checked first: the model, then the preset, then the
  // sandbox. In the last row the model is refused by the organisation and the sandbox rule is
  // managed, so the order of the rules counts for more than the order of the policies.
  const std::vector<Case> cases = {
      {"no policy", {}, {.model = "anything", .preset = "claude_code", .skip_permissions = true}, std::nullopt},
      {"empty org list: shell", org(kNoPresets), {.preset = "shell", .skip_permissions = true}, std::nullopt},
      {"empty org list: codex", org(kNoPresets), {.preset = "codex"}, preset_text("codex")},
      {"empty managed list: shell", managed(kNoPresets), {.preset = "shell"}, std::nullopt},
      {"empty managed list: codex", managed(kNoPresets), {.preset = "codex"}, preset_text("codex")},
      {"Shell gets no exception", org(kNoPresets), {.preset = "Shell"}, preset_text("Shell")},
      {"a capital entry", org({.allowed_presets = List{"Codex"}}), {.preset = "codex"}, preset_text("codex")},
      {"listed", org({.allowed_presets = List{"codex"}}), {.preset = "codex"}, std::nullopt},
      {"model in capitals",
       org({.allowed_models = List{"gpt-5"}}),
       {.model = "GPT-5", .preset = "codex"},
       std::nullopt},
      {"entry in capitals",
       managed({.allowed_models = List{"GPT-5"}}),
       {.model = "gpt-5", .preset = "codex"},
       std::nullopt},
      {"model with a trailing space",
       org({.allowed_models = List{"gpt-5"}}),
       {.model = "gpt-5 ", .preset = "codex"},
       model_text("gpt-5 ")},
      {"empty model list", org({.allowed_models = List{}}), {.model = "o3", .preset = "codex"}, model_text("o3")},
      {"no model chosen", org({.allowed_models = List{}}), {.preset = "codex"}, std::nullopt},
      {"shell with a refused model", org({.allowed_models = List{}}), {.model = "o3", .preset = "shell"}, std::nullopt},
      {"org and managed lists: the first refused",
       {.org = OrgPolicy{.allowed_presets = List{"codex", "claude_code"}},
        .managed = OrgPolicy{.allowed_presets = List{"claude_code"}}},
       {.preset = "codex"},
       preset_text("codex")},
      {"org and managed lists: the second passes both",
       {.org = OrgPolicy{.allowed_presets = List{"codex", "claude_code"}},
        .managed = OrgPolicy{.allowed_presets = List{"claude_code"}}},
       {.preset = "claude_code"},
       std::nullopt},
      {"managed model list beside an org without one",
       {.org = OrgPolicy{}, .managed = OrgPolicy{.allowed_models = List{"gpt-5"}}},
       {.model = "o3", .preset = "codex"},
       model_text("o3")},
      {"refused model and refused preset",
       org({.allowed_presets = List{}, .allowed_models = List{}}),
       {.model = "o3", .preset = "codex"},
       model_text("o3")},
      {"org sandbox rule, skipping outside",
       org(kSandboxForSkip),
       {.preset = "codex", .skip_permissions = true},
       kSandboxText},
      {"managed sandbox rule, skipping outside",
       managed(kSandboxForSkip),
       {.preset = "codex", .skip_permissions = true},
       kSandboxText},
      {"sandbox rule, skipping inside",
       org(kSandboxForSkip),
       {.preset = "codex", .skip_permissions = true, .sandboxed = true},
       std::nullopt},
      {"sandbox rule, not skipping", managed(kSandboxForSkip), {.preset = "codex"}, std::nullopt},
      {"sandbox rule, shell skipping",
       org(kSandboxForSkip),
       {.preset = "shell", .skip_permissions = true},
       std::nullopt},
      {"refused preset before the sandbox rule",
       org({.allowed_presets = List{"claude_code"}, .sandbox_required_for_skip = true}),
       {.preset = "codex", .skip_permissions = true},
       preset_text("codex")},
      {"refused model before the sandbox rule",
       {.org = OrgPolicy{.allowed_models = List{"gpt-5"}}, .managed = kSandboxForSkip},
       {.model = "o3", .preset = "codex", .skip_permissions = true},
       model_text("o3")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.policies.check_launch(c.request), c.expected) << c.what;
  }
}

// The shell exception belongs to check_launch; a caller that goes straight to launch_allowed has
// to make its own.
TEST(EffectiveLaunch, LaunchAllowedMakesNoExceptionForShell) {
  struct Case {
    Effective policies;
    std::string_view preset;
    bool skip_permissions;
    bool sandboxed;
    Refusal expected;
  };
  // With an empty list "shell" is refused like any other preset, and it passes once it is listed.
  // The third row has no preset list, so the refusal there comes from the sandbox rule alone.
  const std::vector<Case> cases = {
      {org(kNoPresets), "shell", false, false, preset_text("shell")},
      {managed(kNoPresets), "shell", false, false, preset_text("shell")},
      {org(kSandboxForSkip), "shell", true, false, kSandboxText},
      {org({.allowed_presets = List{"shell"}}), "shell", false, false, std::nullopt},
      {{}, "shell", true, false, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.policies.launch_allowed(c.preset, c.skip_permissions, c.sandboxed), c.expected) << c.preset;
  }
}

TEST(EffectiveRecruit, PresetListsOnlyAndShellAlways) {
  struct Case {
    Effective policies;
    std::string_view preset;
    Refusal expected;
  };
  // In the row with two lists the organisation accepts the preset and the managed list does not,
  // so the search has to go on past the first policy.
  const std::vector<Case> cases = {
      {{}, "claude_code", std::nullopt},
      {org(kNoPresets), "shell", std::nullopt},
      {managed(kNoPresets), "shell", std::nullopt},
      {org(kNoPresets), "codex", preset_text("codex")},
      {managed(kNoPresets), "Shell", preset_text("Shell")},
      {{.org = OrgPolicy{.allowed_presets = List{"codex", "claude_code"}},
        .managed = OrgPolicy{.allowed_presets = List{"claude_code"}}},
       "codex",
       preset_text("codex")},
      // No model check and no sandbox rule for recruiting.
      {org({.sandbox_required_for_skip = true, .allowed_models = List{}}), "codex", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.policies.check_recruit(c.preset), c.expected) << c.preset;
  }
}

TEST(EffectiveRemoteHosts, EntriesAndHostsAreTrimmedAndLowerCasedAndStarDotMatchesBelow) {
  struct Case {
    List entries;
    std::string_view host;
    bool allowed;
  };
  // The part after the star keeps its dot, and something has to stand before it: "a.b.example.com"
  // matches, while "example.com", ".example.com" and "badexample.com" do not. A star alone is no
  // wildcard and matches only a host named "*". A port is not cut off, so "build.example.com:22"
  // differs from the entry without one. The "wsl:" prefix has to be present on both sides, though
  // letter case does not matter.
  const std::vector<Case> cases = {
      {{"*.example.com"}, "  Build.Example.COM ", true},
      {{"*.example.com"}, "a.b.example.com", true},
      {{"*.example.com"}, "example.com", false},
      {{"*.example.com"}, "badexample.com", false},
      {{"*.example.com"}, ".example.com", false},
      {{" *.Example.Com\t"}, "ci.example.com", true},
      {{" Build.Example.COM"}, "build.example.com", true},
      {{"build.example.com"}, "build.example.com:22", false},
      {{"*"}, "anything", false},
      {{"*"}, "*", true},
      {{"wsl:Ubuntu"}, "wsl:ubuntu", true},
      {{"wsl:Ubuntu"}, "Ubuntu", false},
      {{"other", "*.example.com"}, "x.example.com", true},
      {{}, "localhost", false},
  };
  for (const Case& c : cases) {
    // Each row runs once as the organisation's policy and once as the managed one, and both have
    // to give the same answer.
    for (const Effective& policies : {org({.remote_hosts = c.entries}), managed({.remote_hosts = c.entries})}) {
      EXPECT_EQ(policies.remote_host_allowed(c.host), c.allowed) << "'" << c.host << "'";
    }
  }
  // With no policy there is no list to be missing from, unlike the row above with an empty list,
  // which refuses even localhost.
  EXPECT_TRUE(Effective{}.remote_host_allowed("anything.example.org"));
  // A host has to pass both lists. The wildcard lets both hosts through, but the managed list
  // names only "build.example.com", so "ci.example.com" is refused.
  const Effective both{.org = OrgPolicy{.remote_hosts = List{"*.example.com"}},
                       .managed = OrgPolicy{.remote_hosts = List{"build.example.com"}}};
  EXPECT_TRUE(both.remote_host_allowed("build.example.com"));
  EXPECT_FALSE(both.remote_host_allowed("ci.example.com"));
}

TEST(EffectiveRemoteHosts, AnAttachedMachineIsRefusedByNameAsGiven) {
  const Effective none_allowed = managed({.remote_hosts = List{}});
  // Trimming and lower-casing serve the comparison only. The sentence keeps the host's leading
  // space, which is why two spaces follow "on".
  EXPECT_EQ(none_allowed.check_attach_host(" Build.Example.COM"),
            "Your organisation does not allow working on  Build.Example.COM");
  EXPECT_EQ(org({.remote_hosts = List{"*.example.com"}}).check_attach_host("CI.example.com"), std::nullopt);
  EXPECT_EQ(Effective{}.check_attach_host("anywhere"), std::nullopt);
}

TEST(EffectiveModels, OfferedModelsFollowEveryListInForce) {
  // Only the first of the organisation's two models is also in the managed list, where it is
  // written in capitals, so the second is refused although one policy lists it.
  const Effective policies{.org = OrgPolicy{.allowed_models = List{"gpt-5", "o3"}},
                           .managed = OrgPolicy{.allowed_models = List{"GPT-5"}}};
  EXPECT_TRUE(policies.model_allowed("Gpt-5"));
  EXPECT_FALSE(policies.model_allowed("o3"));
  // Models are not trimmed as hosts are, so the trailing space makes this an unknown name.
  EXPECT_FALSE(policies.model_allowed("gpt-5 "));
  EXPECT_TRUE(Effective{}.model_allowed("anything"));
}

TEST(Effective, UnderTheClosedManagedPolicyOnlyShellRunsAndNoHostIsAllowed) {
  // The organisation allows two of the presets tried below and the host as well, so their refusals
  // can come only from the closed managed policy.
  const Effective policies{
      .org = OrgPolicy{.allowed_presets = List{"codex", "claude_code"}, .remote_hosts = List{"*.example.com"}},
      .managed = managed::closed_policy()};
  EXPECT_EQ(policies.check_launch({.preset = "shell"}), std::nullopt);
  EXPECT_EQ(policies.check_recruit("shell"), std::nullopt);
  for (std::string_view preset : {"codex", "claude_code", "gemini"}) {
    EXPECT_EQ(policies.check_launch({.preset = std::string(preset)}), preset_text(preset));
    EXPECT_EQ(policies.check_recruit(preset), preset_text(preset));
  }
  EXPECT_FALSE(policies.remote_host_allowed("ci.example.com"));
  EXPECT_EQ(policies.check_attach_host("ci.example.com"), "Your organisation does not allow working on ci.example.com");
  // The organisation sets no cap here, so Off comes from the closed policy.
  EXPECT_EQ(policies.telemetry_cap(), TelemetryCap::Off);
}

TEST(Effective, TheTelemetryCapIsTheLowestAnyPolicySets) {
  EXPECT_EQ(Effective{}.telemetry_cap(), TelemetryCap::Usage);
  EXPECT_EQ(org({.max_telemetry = TelemetryCap::Heartbeat}).telemetry_cap(), TelemetryCap::Heartbeat);
  // The lower cap sits in the organisation's policy, which is read first, so a later and higher
  // cap must not replace it.
  const Effective both{.org = OrgPolicy{.max_telemetry = TelemetryCap::Off},
                       .managed = OrgPolicy{.max_telemetry = TelemetryCap::Heartbeat}};
  EXPECT_EQ(both.telemetry_cap(), TelemetryCap::Off);
  // A policy that is present but sets no cap counts the same as no policy at all.
  EXPECT_EQ(managed({}).telemetry_cap(), TelemetryCap::Usage);
}

TEST(Effective, RawInputIsForbiddenWhenEitherPolicyForbidsIt) {
  EXPECT_FALSE(Effective{}.forbids_raw_input());
  EXPECT_FALSE(org({}).forbids_raw_input());
  EXPECT_TRUE(org({.forbid_raw_input = true}).forbids_raw_input());
  EXPECT_TRUE(managed({.forbid_raw_input = true}).forbids_raw_input());
  // The organisation's policy is present without the flag, and that does not outweigh the managed
  // one. The extra parentheses keep the macro from splitting its argument at the comma between the
  // braces.
  EXPECT_TRUE((Effective{.org = OrgPolicy{}, .managed = OrgPolicy{.forbid_raw_input = true}}).forbids_raw_input());
  // The closed policy leaves it allowed: no agent starts under it anyway.
  EXPECT_FALSE(managed(managed::closed_policy()).forbids_raw_input());
}

}  // namespace
}  // namespace entitlement
