/*
 * Checks when the bridge sandbox may be used, how kernel settings and bundled paths are judged,
 * which bridge values are accepted, and how they are put into the arguments. Most tests are
 * tables: a row gives the input and the expected answer, and the facts table starts from a Linux
 * set that passes, so that a row shows what one change does. The argument tests come at it from
 * two sides: a handmade manifest pins quoting and the choice of list, and the built-in one is read
 * back as TOML to see where the values land. Host facts and kernel settings are passed in as plain
 * values.
 */
#include "agents/launch/bridge_sandbox.h"

#include <gtest/gtest.h>

#include "agents/outside_files/parse_toml.h"

namespace agents::launch {
namespace {

namespace fs = std::filesystem;
using State = ProcValue::State;

// Picks the manifest by its position, so the built-in list must keep this one second. The version
// assertions in the first test would notice another manifest there.
manifest::Manifest codex() {
  auto all = manifest::built_in();
  EXPECT_TRUE(all);
  return (*all)[1];
}

// Leaves remote and in_container at their false defaults, so these facts pass the guards and only
// the version is left to decide.
BridgeSandboxFacts linux_facts(std::string version) {
  return {.managed = {CodexManaged::Unmanaged{}},
          .os = "linux",
          .user_config = "",
          .version = std::move(version),
          .bwrap_found = true,
          .userns_usable = true};
}

TEST(BridgeSandboxApplies, VersionRangeSystemAndEveryGuard) {
  const manifest::Manifest m = codex();  // linux 0.174 up to 0.178, macOS 0.172 up to 0.173
  // Pins the range that the rows are written against. If the manifest's range moves, the test
  // stops here instead of failing row by row with no clear cause.
  ASSERT_EQ(m.bridge_sandbox_linux_from, "0.174");
  ASSERT_EQ(m.bridge_sandbox_linux_until, "0.178");
  const struct {
    std::string_view name;
    BridgeSandboxFacts facts;
    bool want;
  } cases[] = {
      {"range start is inside", linux_facts("0.174.0"), true},
      {"within", linux_facts("codex-cli 0.174.9"), true},
      {"the release the range was last checked with", linux_facts("codex-cli 0.177.3"), true},
      {"range end is outside", linux_facts("0.178.0"), false},
      {"below", linux_facts("0.173.99"), false},
      {"pre-release inside the range", linux_facts("0.174.1-alpha.2"), false},
      {"no version",
       [] {
         auto f = linux_facts("");
         // The version is an optional, so reset() makes it absent. An empty string would be a
         // different case, that of a version that cannot be parsed.
         f.version.reset();
         return f;
       }(),
       false},
      {"unparsable version", linux_facts("nightly"), false},
      {"no bwrap",
       [] {
         auto f = linux_facts("0.174.1");
         f.bwrap_found = false;
         return f;
       }(),
       false},
      {"user namespaces unusable",
       [] {
         auto f = linux_facts("0.174.1");
         f.userns_usable = false;
         return f;
       }(),
       false},
      {"remote",
       [] {
         auto f = linux_facts("0.174.1");
         f.remote = true;
         return f;
       }(),
       false},
      {"in the container",
       [] {
         auto f = linux_facts("0.174.1");
         f.in_container = true;
         return f;
       }(),
       false},
      {"managed",
       [] {
         auto f = linux_facts("0.174.1");
         // Not being able to tell whether the install is managed is enough for a no; the base
         // facts pass with Unmanaged.
         f.managed = {CodexManaged::CannotCheck{}};
         return f;
       }(),
       false},
      {"config widens the profile",
       [] {
         auto f = linux_facts("0.174.1");
         // This is valid TOML, and the answer is no because of what the table says about a
         // permissions profile. The row with only a model setting shows that having a config is
         // not itself a reason to refuse.
         f.user_config = "[permissions.mjjiegl-cdofvy-6u6k3b52]\nextends = \":danger\"\n";
         return f;
       }(),
       false},
      {"unparsable config",
       [] {
         auto f = linux_facts("0.174.1");
         // An opening bracket pair that is not closed cannot be parsed, and a config that cannot
         // be read counts against the sandbox.
         f.user_config = "[[";
         return f;
       }(),
       false},
      {"unrelated config",
       [] {
         auto f = linux_facts("0.174.1");
         f.user_config = "model = \"m\"\n";
         return f;
       }(),
       true},
      {"macOS in its own range",
       [] {
         auto f = linux_facts("0.172.3");
         f.os = "macos";
         // Both Linux facts are off and the answer is still yes, so on macOS neither bwrap nor
         // user namespaces are asked for.
         f.bwrap_found = f.userns_usable = false;
         return f;
       }(),
       true},
      {"macOS takes not the Linux range",
       [] {
         auto f = linux_facts("0.174.1");
         // 0.174.1 lies inside the Linux range but past the macOS end of 0.173, so a yes here
         // would mean that the wrong range was read.
         f.os = "macos";
         return f;
       }(),
       false},
      {"other system",
       [] {
         auto f = linux_facts("0.174.1");
         f.os = "windows";
         return f;
       }(),
       false},
  };
  for (const auto& c : cases) EXPECT_EQ(bridge_sandbox_applies(m, c.facts), c.want) << c.name;

  // The manifest has to carry both an argument list and an upper version bound. Each copy loses
  // one of them while the facts stay good, so the refusal can only come from the manifest.
  manifest::Manifest no_list = m;
  no_list.bridge_sandbox_linux.clear();
  EXPECT_FALSE(bridge_sandbox_applies(no_list, linux_facts("0.174.1")));
  manifest::Manifest no_end = m;
  no_end.bridge_sandbox_linux_until.reset();
  EXPECT_FALSE(bridge_sandbox_applies(no_end, linux_facts("0.174.1")));
}

// The limit must be present and read as a number above zero. The other two may be missing, but a
// clone value must read as 1 and a restrict value as 0; unreadable or odd text counts as unusable.
// Blanks around a number and a leading plus are accepted. 18446744073709551615 is the largest
// unsigned 64-bit value and passes, while one more no longer fits and is refused.
TEST(UserNamespacesUsable, KernelSettings) {
  const ProcValue missing{State::Missing};
  const ProcValue unreadable{State::Unreadable};
  const auto text = [](std::string t) { return ProcValue{State::Text, std::move(t)}; };
  const struct {
    ProcValue max, clone, restrict;
    bool want;
  } cases[] = {
      {text("63000\n"), text("1\n"), text("0\n"), true},
      {text("63000\n"), missing, missing, true},
      {text(" +5 "), text("+1"), missing, true},
      {text("0\n"), missing, missing, false},
      {missing, missing, missing, false},
      {unreadable, missing, missing, false},
      {text(""), missing, missing, false},
      {text("+"), missing, missing, false},
      {text("-1"), missing, missing, false},
      {text("5x"), missing, missing, false},
      {text("18446744073709551615"), missing, missing, true},
      {text("18446744073709551616"), missing, missing, false},
      {text("5"), text("0\n"), missing, false},
      {text("5"), text("2"), missing, false},
      {text("5"), unreadable, missing, false},
      {text("5"), text("yes"), missing, false},
      {text("5"), missing, text("1\n"), false},
      {text("5"), missing, unreadable, false},
      {text("5"), missing, text("no"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(user_namespaces_usable(c.max, c.clone, c.restrict), c.want)
        << c.max.text << " | " << c.clone.text << " | " << c.restrict.text;
  }
}

TEST(CodexBundledBwrap, CandidatesInOrder) {
  using Paths = std::vector<fs::path>;
  // The resources folder beside the program comes first, then the one a level up, then a bwrap
  // right beside the program.
  EXPECT_EQ(
      codex_bundled_bwrap_paths("/opt/codex/bin/codex"),
      (Paths{"/opt/codex/bin/codex-resources/bwrap", "/opt/codex/codex-resources/bwrap", "/opt/codex/bin/bwrap"}));
  // The parent of the root is the root again, so the first two candidates are the same path, and
  // it is listed once.
  EXPECT_EQ(codex_bundled_bwrap_paths("/codex"), (Paths{"/codex-resources/bwrap", "/bwrap"}));
  // A path without a file name gives no candidates. That includes /opt/codex/, because
  // std::filesystem sees an empty file name after a trailing slash.
  EXPECT_EQ(codex_bundled_bwrap_paths("/"), Paths{});
  EXPECT_EQ(codex_bundled_bwrap_paths(""), Paths{});
  EXPECT_EQ(codex_bundled_bwrap_paths("/opt/codex/"), Paths{});
}

TEST(BridgeSandboxShape, OnlyKorvalesOwnBridgeAndToken) {
  const std::string token = "/run/user/0/korvale/korvaled.token";
  const std::string socket = "/run/user/0/korvale/bridges/w-0aF9.sock";
  const struct {
    BridgeSandbox bridge;
    bool want;
  } cases[] = {
      {{socket, token, std::nullopt}, true},
      {{socket, token, "127.0.0.2"}, true},
      {{"", token, "127.255.0.9"}, true},  // with an address the socket is not examined
      {{socket, token, "127.0.0.1"}, false},
      {{socket, token, "10.0.0.2"}, false},
      {{socket, token, "128.0.0.2"}, false},
      {{socket, token, "localhost"}, false},
      {{socket, token, "127.1"}, false},
      {{socket, token, "127.0.0.2 "}, false},
      {{socket, token, "::1"}, false},
      {{socket, token, ""}, false},
      {{"/run/w-.sock", token, std::nullopt}, false},
      {{"/run/w-0g.sock", token, std::nullopt}, false},
      {{"/run/w-ab.socket", token, std::nullopt}, false},
      {{"/run/x-ab.sock", token, std::nullopt}, false},
      {{"/run/w-ab.sock/", token, std::nullopt}, false},
      {{"run/w-ab.sock", token, std::nullopt}, false},
      {{"", token, std::nullopt}, false},
      {{"/run/\xff/w-ab.sock", token, std::nullopt}, false},
      {{"/w-ab.sock", token, std::nullopt}, true},
      {{socket, "", std::nullopt}, false},
      {{socket, "korvaled.token", std::nullopt}, false},
      {{socket, "/run/korvaled.token.bak", std::nullopt}, false},
      {{socket, "/run/other.token", std::nullopt}, false},
      {{socket, "/run/\xfe/korvaled.token", "127.0.0.2"}, false},
      {{socket, "/korvaled.token", std::nullopt}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.bridge.is_well_formed(), c.want)
        << c.bridge.socket << " | " << c.bridge.token << " | " << c.bridge.ip.value_or("(none)");
  }
}

// The made-up templates show that {profile} goes in bare, while socket, token and address go in as
// quoted strings. Braces around an unknown name, as in {x}, stay as they are.
TEST(BridgeSandboxArgs, PlaceholdersFilledQuoted) {
  manifest::Manifest m;
  m.bridge_profile = "prof";
  m.bridge_sandbox = {"-c", "permissions.{profile}.x={profile}", "{bridge_socket}={bridge_token}", "plain {x}"};
  m.read_only_bridge_sandbox = {"ro {bridge_ip}"};
  m.bridge_sandbox_linux = {"ip {bridge_ip} {bridge_token}"};
  m.read_only_bridge_sandbox_linux = {"ro-linux {bridge_ip}", "--ask-for-approval"};
  // A folder name that reads like a placeholder is put in as it is.
  const BridgeSandbox socket_bridge{R"(/r/"q\{bridge_token}/w-1.sock)", "/r/korvaled.token", std::nullopt};
  // The quote and the backslash in the folder name each gain a backslash. A second pass over text
  // already put in would have replaced the inner {bridge_token} as well.
  EXPECT_EQ(bridge_sandbox_args_for(m, socket_bridge, false),
            (std::vector<std::string>{"-c", "permissions.prof.x=prof",
                                      R"("/r/\"q\\{bridge_token}/w-1.sock"="/r/korvaled.token")", "plain {x}"}));
  // With no address the placeholder becomes an empty quoted string; it does not stay in the
  // argument as written.
  EXPECT_EQ(bridge_sandbox_args_for(m, socket_bridge, true), std::vector<std::string>{"ro \"\""});
  const BridgeSandbox ip_bridge{"/r/w-1.sock", "/r/korvaled.token", "127.0.0.7"};
  // The socket is set here too, so it is the address alone that switches to the Linux lists.
  EXPECT_EQ(bridge_sandbox_args_for(m, ip_bridge, false),
            std::vector<std::string>{R"(ip "127.0.0.7" "/r/korvaled.token")"});
  EXPECT_EQ(bridge_sandbox_args_for(m, ip_bridge, true),
            (std::vector<std::string>{R"(ro-linux "127.0.0.7")", "--ask-for-approval"}));
}

TEST(BridgeSandboxArgs, BuiltInCodexOverridesReadAsTomlWithTheValues) {
  const manifest::Manifest m = codex();
  const BridgeSandbox bridge{"/run/k/w-ab.sock", "/run/k/korvaled.token", "127.0.0.3"};
  for (const bool linux_form : {false, true}) {
    BridgeSandbox b = bridge;
    // Dropping the address is what selects the socket form; the other values are the same in both
    // rounds.
    if (!linux_form) b.ip.reset();
    const auto args = bridge_sandbox_args_for(m, b, false);
    ASSERT_EQ(args.size(), (linux_form ? m.bridge_sandbox_linux : m.bridge_sandbox).size());
    std::string document;
    // Arguments come in pairs of an option and its override, so the odd positions hold the TOML.
    // Joined line by line they form one document, which also shows that the overrides do not
    // clash.
    for (size_t i = 1; i < args.size(); i += 2) document += args[i] + "\n";
    auto doc = outside_files::parse_toml(document);
    ASSERT_TRUE(doc) << document;
    const toml::node_view profile = (*doc)["permissions"][m.bridge_profile];
    // The path must be found as one whole key. Its slashes are not allowed in a bare TOML key, so
    // this holds only if the path was quoted.
    EXPECT_EQ(profile["filesystem"]["/run/k/korvaled.token"].value<std::string>(), "deny");
    if (linux_form) {
      EXPECT_EQ(profile["network"]["domains"]["127.0.0.3"].value<std::string>(), "allow");
    } else {
      EXPECT_EQ(profile["network"]["unix_sockets"]["/run/k/w-ab.sock"].value<std::string>(), "allow");
    }
    // Defining the profile is not enough: the overrides must also name that same profile as the
    // default.
    EXPECT_EQ((*doc)["default_permissions"].value<std::string>(), m.bridge_profile);
  }
}

}  // namespace
}  // namespace agents::launch
