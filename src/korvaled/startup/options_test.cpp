/*
 * Checks the reading of the command line word by word, the number parser at its limits and the two
 * combination checks, and then how a Failure is printed. The messages are compared in full, so
 * changing a wording in the parser means changing it here too.
 */
#include "korvaled/startup/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvaled::startup::options {
namespace {

using Args = std::vector<std::string>;

// After a failed parse the test is marked as failed but goes on with a default Parsed, which holds
// empty Options.
Parsed parse_ok(const Args& args) {
  auto parsed = parse(args);
  EXPECT_TRUE(parsed) << (parsed ? "" : parsed.error().message);
  return parsed ? *parsed : Parsed{};
}

// "+7" is parsed and then replaced by 9, and /a by /b.
TEST(Options, ReadsLeftToRightAndLaterValuesWin) {
  auto parsed = parse_ok({"--state-dir", "/a", "--pid", "+7", "--pid", "9", "--state-dir", "/b", "--end-service"});
  const auto& options = std::get<Options>(parsed);
  EXPECT_EQ(options.state_dir, "/b");
  EXPECT_EQ(options.pid, 9u);
  EXPECT_TRUE(options.end_service);
}

// The position of --bogus decides: after --version or --printenv it is never read, before them it
// ends the parse with an error.
TEST(Options, ImmediateOptionsStopTheReading) {
  EXPECT_EQ(parse_ok({"--version", "--bogus"}), Parsed(ShowVersion{}));
  EXPECT_EQ(parse_ok({"--proxy", "--printenv", "f", "--bogus"}), Parsed(PrintEnv{"f"}));
  auto unknown = parse(Args{"--bogus", "--version"});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "unknown argument --bogus; " + std::string(kUsage));
}

TEST(Options, ProcessIds) {
  struct Case {
    std::string text;
    std::optional<std::uint32_t> value;
    std::string reason;
  };
  // 4294967295 is the largest 32-bit value and the next number must fail. A lone "+" is empty once
  // the sign is removed, so it gets the empty-string reason. A case without a value expects that
  // reason as the error.
  const std::vector<Case> cases = {
      {"0", 0u, ""},
      {"+12", 12u, ""},
      {"4294967295", 4294967295u, ""},
      {"4294967296", std::nullopt, "number too large to fit in target type"},
      {"-1", std::nullopt, "invalid digit found in string"},
      {"", std::nullopt, "cannot parse integer from empty string"},
      {"+", std::nullopt, "cannot parse integer from empty string"},
      {"12a", std::nullopt, "invalid digit found in string"},
  };
  for (const auto& c : cases) {
    auto pid = parse_pid(c.text);
    if (c.value) {
      EXPECT_EQ(pid, *c.value) << c.text;
    } else {
      ASSERT_FALSE(pid) << c.text;
      EXPECT_EQ(pid.error(), c.reason) << c.text;
    }
  }
}

TEST(Options, ModeCombinations) {
  Options pid_alone;
  pid_alone.pid = 1;
  EXPECT_EQ(check_modes(pid_alone)->message, "--pid goes with --end-service");
  Options end_with_proxy;
  end_with_proxy.end_service = true;
  // One of the two flags is enough to clash with --end-service, so --proxy stays unset here.
  end_with_proxy.if_running = true;
  EXPECT_EQ(check_modes(end_with_proxy)->message, "--end-service doesn't go with --proxy or --if-running");
  Options if_running;
  if_running.if_running = true;
  // --if-running alone passes the first check on purpose; the second one reports it, until --proxy
  // is added.
  EXPECT_FALSE(check_modes(if_running));
  EXPECT_EQ(check_proxy_flags(if_running)->message, "--if-running goes with --proxy");
  if_running.proxy = true;
  EXPECT_FALSE(check_proxy_flags(if_running));
}

// A single cause is printed without a number; from two on they are numbered, starting at 0.
TEST(Failure, RendersCauses) {
  EXPECT_EQ(Failure("plain").render(), "Error: plain\n");
  EXPECT_EQ(Failure("outer", "inner").render(), "Error: outer\n\nCaused by:\n    inner\n");
  Failure two("outer");
  two.causes = {"a", "b"};
  EXPECT_EQ(two.render(), "Error: outer\n\nCaused by:\n    0: a\n    1: b\n");
}

}  // namespace
}  // namespace korvaled::startup::options
