#include <sys/stat.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "sandbox/sandbox.h"
#include "test_support/test_support.h"

namespace sandbox {
namespace {

namespace fs = std::filesystem;
using Kind = SandboxError::Kind;

// GoogleTest builds a new fixture for each test, so `dir` and what SetUp puts in it are never
// shared between tests.
class Wrap : public ::testing::Test {
 public:
  // The tool has to exist, as a bridge with a missing one is refused; its content is not looked at
  // by these tests.
  void SetUp() override {
    fs::create_directories(worktree());
    test_support::write_file(dir / "korvale", "#!/bin/sh\n");
  }
  fs::path worktree() const { return dir / "work"; }
  // The defaults describe a launch that passes, with a terminal and no bridge, so a refusal comes
  // from what the test itself sets.
  std::expected<Wrapped, SandboxError> wrap(const DockerProfile& profile, std::optional<BridgeAccess> bridge = {},
                                            bool tty = true, std::string name = "ws-1") {
    return wrap_with(profile, "claude", {"--resume", "x"}, worktree(), name, tty, bridge);
  }
  // No socket is created at this path, and launches with this bridge still succeed: they need only
  // the tool file to be there.
  BridgeAccess socket_bridge() const { return {dir / "korvale", BridgeAccess::Socket{dir / "run" / "w.sock"}}; }
  test_support::TempDir dir;
};

// The worktree and name play no part here; program and arguments must come back equal, with no
// notes and no build.
TEST_F(Wrap, ALaunchWithoutATableComesBackAsItIs) {
  auto got = wrap_with(std::nullopt, "claude", {"-p"}, worktree(), "x", true, std::nullopt);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (Wrapped{.program = "claude", .args = {"-p"}, .notes = {}, .build = std::nullopt}));
}

// The image is given with blanks around it and expected without them. The two variables are out of
// alphabetical order, which shows that the table's order is kept.
TEST_F(Wrap, TheRunLineIsLockedDownInItsOrder) {
  struct stat owner {};
  // The expected --user value is read from the folder itself, so the test holds for whichever user
  // runs it.
  ASSERT_EQ(::stat(worktree().c_str(), &owner), 0);
  auto got = wrap(
      DockerProfile{
          .image = " node:20 ", .devcontainer = std::nullopt, .network = Network::None, .env = {"_X9", "API_KEY"}},
      socket_bridge());
  ASSERT_TRUE(got) << got.error().text();
  const std::string work = worktree().string();
  const std::string user = std::to_string(owner.st_uid) + ":" + std::to_string(owner.st_gid);
  const std::vector<std::string> want{
      "run",
      "--rm",
      "-i",
      "-t",
      "--name",
      "korvale-ws-1",
      "--init",
      "--cap-drop",
      "ALL",
      "--security-opt",
      "no-new-privileges",
      "--pids-limit",
      "1024",
      "--network",
      "none",
      "--mount",
      "type=bind,source=" + work + ",target=/workspace",
      "--workdir",
      "/workspace",
      "--user",
      user,
      "-e",
      "HOME=/tmp",
      "-e",
      "_X9",
      "-e",
      "API_KEY",
      "-e",
      "KORVALE_FILES=/workspace/.korvale/files",
      "--mount",
      "type=bind,source=" + (dir / "korvale").string() + ",target=/usr/local/bin/korvale,readonly",
      "--mount",
      "type=bind,source=" + (dir / "run" / "w.sock").string() + ",target=/run/korvale/bridge.sock",
      "-e",
      "KORVALE_BRIDGE_SOCKET=/run/korvale/bridge.sock",
      "-e",
      "KORVALE_BRIDGE_CLI=/usr/local/bin/korvale",
      "-e",
      "KORVALE_PEER_ID",
      "-e",
      "KORVALE_PEER_TOKEN",
      "node:20",
      "claude",
      "--resume",
      "x"};
  EXPECT_EQ(got->program, "docker");
  EXPECT_EQ(got->args, want);
  EXPECT_TRUE(got->notes.empty());
  EXPECT_FALSE(got->build);

  auto no_tty =
      wrap(DockerProfile{.image = "node:20", .devcontainer = {}, .network = Network::None, .env = {"_X9", "API_KEY"}},
           socket_bridge(), false);
  ASSERT_TRUE(no_tty);
  std::vector<std::string> without_t = want;
  // "-t" stands at index 3, after "run", "--rm" and "-i". With it removed the lists must match, so
  // the terminal changes nothing else.
  without_t.erase(without_t.begin() + 3);
  EXPECT_EQ(no_tty->args, without_t);
}

// Each case differs from a passing launch in one respect, apart from "both", which sets two
// sources for the image. Lengths are tested on both sides of their limits: 255 and 256 bytes for
// an image, 100 and 101 for a name.
TEST_F(Wrap, RefusalsComeInTheirOrder) {
  const std::string long_name(255, 'a');
  struct Case {
    const char* what;
    DockerProfile profile;
    std::string name;
    // Unset means the launch must be accepted.
    std::optional<SandboxError> error;
  };
  const std::vector<Case> cases{
      {"blank image", {.image = "  "}, "n", SandboxError{Kind::EmptyImage, {}}},
      {"255 bytes", {.image = long_name}, "n", std::nullopt},
      {"256 bytes", {.image = long_name + "a"}, "n", SandboxError{Kind::BadImage, long_name + "a"}},
      {"leading dash", {.image = "-x"}, "n", SandboxError{Kind::BadImage, "-x"}},
      {"trailing dash", {.image = "x-"}, "n", std::nullopt},
      {"all signs", {.image = "team/tool:1.2_b@sha"}, "n", std::nullopt},
      {"space", {.image = "a b"}, "n", SandboxError{Kind::BadImage, "a b"}},
      {"non-ASCII", {.image = "bü"}, "n", SandboxError{Kind::BadImage, "bü"}},
      {"blank dev container", {.image = "a", .devcontainer = "  "}, "n", std::nullopt},
      {"both", {.image = "a", .devcontainer = "d.json"}, "n", SandboxError{Kind::ImageAndDevContainer, {}}},
      {"digit first", {.image = "a", .env = {"9LIVES"}}, "n", SandboxError{Kind::BadVariable, "9LIVES"}},
      {"dash", {.image = "a", .env = {"MY-VAR"}}, "n", SandboxError{Kind::BadVariable, "MY-VAR"}},
      {"100 bytes", {.image = "a"}, std::string(100, 'n'), std::nullopt},
      {"101 bytes", {.image = "a"}, std::string(101, 'n'), SandboxError{Kind::BadName, std::string(101, 'n')}},
  };
  for (const Case& c : cases) {
    auto got = wrap(c.profile, std::nullopt, true, c.name);
    if (c.error) {
      ASSERT_FALSE(got) << c.what;
      EXPECT_EQ(got.error(), *c.error) << c.what;
    } else {
      // The streamed text is evaluated only when the expectation fails, so error() is not called
      // on a launch that succeeded.
      EXPECT_TRUE(got) << c.what << ": " << got.error().text();
    }
  }
  // The quotes around the value come from text(); the error itself holds the image as given.
  EXPECT_EQ(SandboxError(Kind::BadImage, "a b").text(),
            "the sandbox image name \"a b\" is not a valid image reference");
}

TEST_F(Wrap, PathsWithACommaAndAMissingWorktreeAreRefused) {
  const fs::path comma = dir / "a,b";
  fs::create_directories(comma);
  auto got = wrap_with(DockerProfile{.image = "a"}, "p", {}, comma, "n", true, std::nullopt);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), (SandboxError{Kind::CommaInPath, comma.string()}));
  EXPECT_EQ(got.error().text(), "the worktree path " + comma.string() + " cannot be mounted (it contains a comma)");

  // The worktree is fine here; the comma is in the socket's folder, so this refusal comes from the
  // bridge's own mount.
  auto socket = wrap(DockerProfile{.image = "a"}, BridgeAccess{dir / "korvale", BridgeAccess::Socket{comma / "s"}});
  ASSERT_FALSE(socket);
  EXPECT_EQ(socket.error().kind, Kind::CommaInPath);

  // Two faults at once, a blank image and a missing folder, show which is reported first.
  auto missing = wrap_with(DockerProfile{.image = " "}, "p", {}, dir / "gone", "n", true, std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, Kind::EmptyImage);  // the image is checked before the worktree
  auto missing_dev = wrap_with(DockerProfile{.devcontainer = "d.json"}, "p", {}, dir / "gone", "n", true, {});
  ASSERT_FALSE(missing_dev);
  EXPECT_EQ(missing_dev.error().kind, Kind::NoWorktree);  // a dev container needs the worktree first
}

// A TCP endpoint is reached over the network, which this profile leaves off, so the launch is
// refused instead of starting an agent that could not reach its bridge.
TEST_F(Wrap, TheBridgeOverTcpNeedsTheBridgeNetwork) {
  const BridgeAccess tcp{dir / "korvale", BridgeAccess::Tcp{4100}};
  auto refused = wrap(DockerProfile{.image = "a"}, tcp);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, Kind::NeedsBridgeNetwork);

  auto bridged = wrap(DockerProfile{.image = "a", .network = Network::Bridge}, tcp);
  ASSERT_TRUE(bridged);
  const auto& a = bridged->args;
  auto at = std::ranges::find(a, "--add-host");
  ASSERT_NE(at, a.end());
  // The engine replaces "host-gateway" with the host's address, which makes the name in the next
  // check resolve inside the container.
  EXPECT_EQ(*(at + 1), std::string(kHostGateway) + ":host-gateway");
  EXPECT_NE(std::ranges::find(a, "KORVALE_BRIDGE_SOCKET=tcp://" + std::string(kHostGateway) + ":4100"), a.end());

  // A socket endpoint works with the network off, so the missing tool is the only thing left to
  // refuse.
  auto no_cli = wrap(DockerProfile{.image = "a"}, BridgeAccess{dir / "none", BridgeAccess::Socket{dir / "s"}});
  ASSERT_FALSE(no_cli);
  EXPECT_EQ(no_cli.error(), (SandboxError{Kind::NoCli, (dir / "none").string()}));
}

// The "5" after "--build" is the number of build arguments that follow, here from "build" to "/f".
// The count lets those arguments start with dashes themselves, and "--" then marks where the run
// arguments begin. Each note gets a "--note" of its own, in order.
TEST_F(Wrap, TheToolsVerbGetsNotesBuildAndRunArguments) {
  const Wrapped wrapped{.program = "docker",
                        .args = {"run", "--rm"},
                        .notes = {"first", "second"},
                        .build = std::vector<std::string>{"build", "--tag", "t", "--file", "/f"}};
  EXPECT_EQ(
      wrapped.sandbox_run_args("/usr/bin/podman"),
      (std::vector<std::string>{"sandbox-run", "--docker", "/usr/bin/podman", "--note", "first", "--note", "second",
                                "--build", "5", "build", "--tag", "t", "--file", "/f", "--", "run", "--rm"}));
}

// Covers the three ways a variable is passed by name: the table's `env`, the launch's `pass` and
// the bridge's own token.
TEST_F(Wrap, NoValueOfAPassedVariableIsOnTheCommandLine) {
  auto got = wrap_with(DockerProfile{.image = "a", .env = {"SECRET"}}, "claude", {}, worktree(), "n", true,
                       socket_bridge(), {"ANTHROPIC_API_KEY"});
  ASSERT_TRUE(got);
  for (const std::string& arg : got->args) {
    EXPECT_FALSE(arg.starts_with("SECRET=") || arg.starts_with("ANTHROPIC_API_KEY=") ||
                 arg.starts_with("KORVALE_PEER_TOKEN="))
        << arg;
  }
  // The loop above would also pass if the variable had been dropped, so its bare name must be
  // found.
  EXPECT_NE(std::ranges::find(got->args, "ANTHROPIC_API_KEY"), got->args.end());
  // An entry that brings its own value is refused, not cut down to its name.
  auto bad = wrap_with(DockerProfile{.image = "a"}, "claude", {}, worktree(), "n", true, {}, {"A=B"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, Kind::BadVariable);
}

}  // namespace
}  // namespace sandbox
