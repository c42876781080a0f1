// The remote configuration from the stand-in service: a signed document that
// pauses an agent kind refuses its launch; an older one never undoes a newer
// one; the copy kept on disk is in force at the next start while the service
// is away; documents not signed for this kind, or by a key of the ring, are
// refused. The keys are the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "account/client.h"
#include "diag/logging.h"
#include "diag/testing/logged.h"
#include "korvale-desktop/crew/launch/installed/installed.h"
#include "korvale-desktop/crew/launch/launch_for.h"
#include "korvale-desktop/crew/manifests/manifests.h"
#include "model/model.h"
#include "service.h"
#include "signing/signing.h"
#include "test_support/test_support.h"

namespace {

namespace fs = std::filesystem;
namespace manifests = korvale_desktop::crew::manifests;
namespace agent_launch = korvale_desktop::crew::launch;
using korvale_desktop::crew::manifests::Refreshed;

class RemoteConfigRefresh : public ::testing::Test {
 protected:
  void SetUp() override {
    ring.add("cfg-test", pair.public_key);
    ASSERT_TRUE(cloud.start());
    base = "http://127.0.0.1:" + std::to_string(cloud.port());
  }

  std::string sealed(const std::string& payload, std::string_view tag = "cfg1") const {
    return *signing::seal(payload, tag, pair.seed);
  }
  // What the service hands out from now on.
  void serve(const std::string& document) { test_support::write_file(dir / "cloud" / "remote-config.cfg1", document); }
  void serve_serial(int serial, const std::string& paused) {
    serve(sealed(R"({"kid":"cfg-test","serial":)" + std::to_string(serial) + R"(,"paused":)" + paused + "}"));
  }
  Refreshed refresh() {
    return in_force->refresh(account::Client::with_redirects(base, "0.1.0", 10), cache(), ring);
  }
  fs::path state() const { return dir / "state"; }
  fs::path cache() const { return korvale_desktop::crew::manifests::cache_path(state()); }

  // A Codex terminal's launch on a computer with a codex program.
  std::expected<korvale_desktop::crew::launch::AgentCommand, korvale_desktop::crew::launch::LaunchError> launch_codex() {
    test_support::write_file(dir / "bin" / "codex", "#!/bin/sh\nexit 0\n");
    fs::permissions(dir / "bin" / "codex", fs::perms::owner_all);
    korvale_desktop::crew::launch::LaunchContext context;
    context.programs->set_process_environment({.path = (dir / "bin").string(), .daemon_path = dir / "bin" / "korvaled"});
    context.state_root = state();
    context.environment.home = (dir / "home").string();
    context.etc = dir / "etc";
    context.manifests = in_force;
    auto document = model::WorkspaceDocument::make({.id = "ws1", .name = "Project", .project_root = dir.path().string()});
    model::StoredNode terminal;
    terminal.id = model::NodeId{42};
    terminal.title = "Agent";
    terminal.width = 480;
    terminal.height = 300;
    terminal.agent_preset = model::node::AgentPreset{model::node::preset::Codex{}};
    document.nodes = {terminal};
    return korvale_desktop::crew::launch::launch_for(document, document.nodes.front(), "c1:42",
                                    korvale_desktop::crew::launch::BridgeParts{"ws1", "main", "base"}, context);
  }

  test_support::TempDir dir;
  signing::KeyPair pair = *signing::generate();
  signing::Keyring ring;
  cloud_standin::Service cloud{cloud_standin::Options{dir / "cloud", {}, false}};
  std::string base;
  // The manifests in force, as start-up hands them to the launches; a new
  // one stands for a new run. Last, so that its refresh thread ends first.
  std::shared_ptr<korvale_desktop::crew::manifests::InForce> in_force =
      std::make_shared<korvale_desktop::crew::manifests::InForce>();
};

TEST_F(RemoteConfigRefresh, APausedAgentKindIsRefusedAtLaunchWithTheReason) {
  serve_serial(5, R"({"codex":"a fault in its hooks, fixed soon"})");
  EXPECT_EQ(refresh(), Refreshed::Taken);
  EXPECT_EQ(in_force->serial(), 5u);
  auto command = launch_codex();
  ASSERT_FALSE(command);
  EXPECT_EQ(command.error().text, "Codex is paused: a fault in its hooks, fixed soon");
  // Taken off the list, the kind launches again.
  serve_serial(6, "{}");
  EXPECT_EQ(refresh(), Refreshed::Taken);
  auto again = launch_codex();
  EXPECT_TRUE(again) << again.error().text;
}

TEST_F(RemoteConfigRefresh, AnOlderOrEqualSerialIsIgnoredAndNotCached) {
  diag::init_logging_with_files("info", {}, dir / "logs", "test");
  serve_serial(9, R"({"codex":"held"})");
  ASSERT_EQ(refresh(), Refreshed::Taken);
  const std::string kept = test_support::read_text(cache());
  for (int serial : {8, 9}) {
    serve_serial(serial, R"({"gemini_cli":"replayed"})");
    EXPECT_EQ(refresh(), Refreshed::NotNewer) << serial;
    EXPECT_EQ(in_force->paused("codex"), "held") << serial;
    EXPECT_EQ(in_force->paused("gemini_cli"), std::nullopt) << serial;
    EXPECT_EQ(test_support::read_text(cache()), kept) << serial;
  }
  // The older one is noted, the same one again is not.
  const std::string log = diag::testing::logged(dir / "logs");
  const std::string note = "remote config ignored: it is older than the one in force";
  const size_t at = log.find(note);
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find(note, at + 1), std::string::npos) << log;
  const std::string line = log.substr(at, log.find('\n', at) - at);
  EXPECT_NE(line.find("serial=8"), std::string::npos) << line;
  EXPECT_NE(line.find("in_force=9"), std::string::npos) << line;
}

TEST_F(RemoteConfigRefresh, TheCachedCopyIsInForceAtTheNextStartWithTheServiceAway) {
  serve_serial(3, R"({"codex":"from the cache"})");
  ASSERT_EQ(refresh(), Refreshed::Taken);
  cloud.stop();
  in_force = std::make_shared<korvale_desktop::crew::manifests::InForce>();  // as a new run begins
  ASSERT_EQ(in_force->paused("codex"), std::nullopt);
  in_force->start(state(), base, ring);
  EXPECT_EQ(in_force->paused("codex"), "from the cache");
  EXPECT_EQ(in_force->serial(), 3u);
  auto command = launch_codex();
  ASSERT_FALSE(command);
  EXPECT_EQ(command.error().text, "Codex is paused: from the cache");

  // A cache this ring did not sign is no configuration.
  signing::Keyring strangers;
  strangers.add("cfg-test", signing::generate()->public_key);
  in_force->start(state(), std::nullopt, strangers);
  EXPECT_EQ(in_force->paused("codex"), std::nullopt);
  EXPECT_EQ(in_force->serial(), std::nullopt);
}

TEST_F(RemoteConfigRefresh, DocumentsNotSignedForRemoteConfigurationByAKnownKeyAreRefused) {
  const std::string payload = R"({"kid":"cfg-test","serial":40,"paused":{"codex":"forged"}})";
  std::string flipped = sealed(payload);
  const auto at = flipped.find("\"signature\":\"") + 14;
  flipped[at] = flipped[at] == 'A' ? 'B' : 'A';
  const signing::KeyPair other = *signing::generate();
  const struct {
    const char* name;
    std::string document;
  } cases[] = {
      {"a changed signature", flipped},
      {"another kind's tag", sealed(payload, "update")},
      {"an unknown key id", sealed(R"({"kid":"cfg-other","serial":40,"paused":{"codex":"forged"}})")},
      {"a key outside the ring", *signing::seal(payload, "cfg1", other.seed)},
      {"no signature at all", payload},
  };
  for (const auto& c : cases) {
    serve(c.document);
    EXPECT_EQ(refresh(), Refreshed::Refused) << c.name;
    EXPECT_EQ(in_force->paused("codex"), std::nullopt) << c.name;
    EXPECT_FALSE(fs::exists(cache())) << c.name;
  }
  fs::remove(dir / "cloud" / "remote-config.cfg1");
  EXPECT_EQ(refresh(), Refreshed::NotFetched);
}

// The keyring this build was configured with opens a document of its key:
// what the desktop itself trusts at start-up.
TEST_F(RemoteConfigRefresh, TheBuildsOwnKeyringTrustsADocumentOfItsKey) {
  const auto seed_bytes = test_support::read_file(KORVALE_SIGNING_SEED_FILE);
  if (!seed_bytes || seed_bytes->size() != 32) GTEST_SKIP() << "this build names no signing seed";
  std::array<std::uint8_t, 32> seed{};
  std::copy(seed_bytes->begin(), seed_bytes->end(), seed.begin());
  serve(*signing::seal(std::string(R"({"kid":")") + KORVALE_SIGNING_KID + R"(","serial":2,"paused":{"codex":"b"}})",
                       "cfg1", seed));
  EXPECT_EQ(in_force->refresh(account::Client::with_redirects(base, "0.1.0", 10), cache(),
                               signing::Keyring::built_in()),
            Refreshed::Taken);
  EXPECT_EQ(in_force->paused("codex"), "b");
  // And at the next start, as start-up reads it.
  in_force = std::make_shared<korvale_desktop::crew::manifests::InForce>();
  in_force->start(state(), std::nullopt);
  EXPECT_EQ(in_force->paused("codex"), "b");
}

}  // namespace
