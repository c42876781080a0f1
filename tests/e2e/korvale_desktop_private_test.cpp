// What a session leaves in the data folder is its user's alone: the real
// desktop under Xvfb, with the korvaled it starts, signed in to the
// stand-in cloud service, run under a umask that would let others read
// (022) through a session that uses what writes files there: a shell and a
// Codex terminal, the update check (a signed manifest), the signed remote
// configuration, settings sync turned on from its sheet with another
// computer's change pulled over an agreed file, a team with a shared role
// and arrangement pulled by the team sheet's round, an arrangement saved
// and the sound cues turned from the palette, all after the
// desktop's last start (whose pass makes older files private). Then every
// file and folder under the state root is walked (project checkouts, which
// git writes, aside): none may be open to group or others.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <map>

#include <fmt/ranges.h>

#include "account/sign_in.h"
#include "build_info/build_info.h"
#include "installer/testing/update_server.h"
#include "model/arrangement.h"
#include "platform/hash/sha256.h"
#include "settings_sync/round.h"
#include "signing/signing.h"
#include "two_desktops.h"

namespace {

using namespace desktop_e2e;
namespace ma = model::arrangement;

constexpr const char* kEmail = "ann@example.test";
constexpr std::chrono::milliseconds kRoundEvery{3000};

std::string_view arch() {
#if defined(__aarch64__)
  return "aarch64";
#else
  return "x86_64";
#endif
}

// The build's own development key, which the desktop trusts.
std::optional<std::array<std::uint8_t, 32>> build_seed() {
  const auto bytes = test_support::read_file(KORVALE_SIGNING_SEED_FILE);
  if (!bytes || bytes->size() != 32) return std::nullopt;
  std::array<std::uint8_t, 32> seed{};
  std::copy(bytes->begin(), bytes->end(), seed.begin());
  return seed;
}

// Every file and folder below `root` with its mode; symbolic links and
// sockets are not files of their own, and a folder holding ".git" is a
// project checkout, written by git.
std::map<std::string, unsigned> modes_below(const fs::path& root) {
  std::map<std::string, unsigned> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode) && fs::exists(it->path() / ".git")) {
      it.disable_recursion_pending();
      continue;
    }
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
    found[fs::relative(it->path(), root).string()] = st.st_mode & 0777;
  }
  return found;
}

// Those of them group or others may use, as "path mode".
std::vector<std::string> open_to_others(const std::map<std::string, unsigned>& modes) {
  std::vector<std::string> out;
  for (const auto& [path, mode] : modes) {
    if ((mode & 077) != 0) out.push_back(fmt::format("{} {:o}", path, mode));
  }
  return out;
}

class PrivateState : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!secrets::testing::SecretService::available()) GTEST_SKIP() << "no dbus-daemon, gnome-keyring or secret-tool";
    seed_ = build_seed();
    if (!seed_) GTEST_SKIP() << "this build names no signing seed";
    cloud_.emplace(cloud_standin::Options{.dir = cloud_dir()});
    ASSERT_TRUE(cloud_->start());
    desk_.up(cloud_->url(), cloud_dir(), {.agent_stand_ins = true,
                                          .sync_every = kRoundEvery,
                                          .env = {"KORVALE_UPDATES_URL=" + updates_.base(), "KORVALE_CHANNEL="}});
  }
  void TearDown() override { desk_.down(); }

  fs::path cloud_dir() const { return dir_.path() / "cloud"; }
  std::size_t requests(std::string_view method, std::string_view target) const {
    std::size_t n = 0;
    for (const auto& r : cloud_->received()) n += r.method == method && r.target.starts_with(target) ? 1 : 0;
    return n;
  }

  // A newer release on offer from the start.
  void serve_update() {
    const std::string release = "#!/bin/sh\nexit 0\n";
    updates_.put("/Korvale.AppImage", release);
    const std::string payload = fmt::format(
        R"({{"kid":"{}","serial":7,"releases":[{{"version":"{}.1","rollout":100,"artifacts":[{{"os":"linux","arch":"{}","url":"{}","sha256":"{}","size":{}}}]}}]}})",
        KORVALE_SIGNING_KID, build_info::version(), arch(), updates_.url("/Korvale.AppImage"),
        hash::sha256_hex(release), release.size());
    updates_.put("/stable.sig", *signing::seal(payload, "update", *seed_));
  }
  void serve_remote_config() {
    const std::string payload = fmt::format(R"({{"kid":"{}","serial":3,"paused":{{}}}})", KORVALE_SIGNING_KID);
    test_support::write_file(cloud_dir() / "remote-config.cfg1", *signing::seal(payload, "cfg1", *seed_));
  }

  // A place for a shell and a Codex terminal on the canvas, kept while the
  // desktop is away, so that its next start opens both.
  void place_terminals() {
    ASSERT_TRUE(desk_.add_terminal(60, 60)) << "the canvas file was not written";
    desk_.stop();
    auto doc = desk_.document();
    ASSERT_TRUE(doc);
    model::StoredNode codex;
    codex.id = NodeId{doc->next_node_id++};
    codex.title = "Codex";
    codex.x = 600;
    codex.y = 60;
    codex.width = 480;
    codex.height = 300;
    codex.agent_preset = model::node::preset::Codex{};
    doc->nodes.push_back(codex);
    test_support::write_file(desk_.canvas_file_, json::write(*doc));
    ::chmod(desk_.canvas_file_.c_str(), 0600);
  }

  // Another computer of the same person: a state folder of the test's own
  // and a session of its own, running rounds with the code this desktop
  // keeps.
  struct Elsewhere {
    test_support::TempDir dir;
    std::string session;
  };
  void elsewhere_round(Elsewhere& there, const settings_sync::SyncKey& key) {
    const auto client = account::Client::with_redirects(cloud_->url(), "1", 10);
    auto report = settings_sync::run_once(client, there.session, there.dir.path(), key, wall_ms());
    ASSERT_TRUE(report) << report.error().to_string();
  }
  static std::uint64_t wall_ms() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
  }
  std::string other_session(const std::string& device) {
    const auto client = account::Client::with_redirects(cloud_->url(), "1", 10);
    auto start = account::begin_sign_in(client, kEmail, std::nullopt);
    if (!start) return "";
    auto session = account::finish_sign_in(client, kEmail, start->request,
                                           test_support::read_text(cloud_dir() / "mail" / kEmail), device, device);
    return session.value_or("");
  }

  test_support::ScopedUmask umask_{022};
  test_support::TempDir dir_;
  std::optional<std::array<std::uint8_t, 32>> seed_;
  std::optional<cloud_standin::Service> cloud_;
  installer_testing::UpdateServer updates_;
  CloudDesk desk_{"here"};
};

TEST_F(PrivateState, ASessionThatUsedEveryFeatureLeavesNothingOpenToOthers) {
  ASSERT_NO_FATAL_FAILURE(desk_.start());
  ASSERT_NO_FATAL_FAILURE(place_terminals());
  // Each start makes what an older build left readable private: what is
  // looked at below is written after the last one.
  serve_update();
  serve_remote_config();
  ASSERT_NO_FATAL_FAILURE(desk_.start());
  ASSERT_NO_FATAL_FAILURE(desk_.sign_in(kEmail));
  ASSERT_TRUE(test_support::wait_until([&] { return desk_.started("codex"); }, 120s)) << "Codex never started";
  ASSERT_TRUE(test_support::wait_until([&] { return fs::exists(desk_.file("update-serial")); }, 60s))
      << "no update check";
  ASSERT_TRUE(test_support::wait_until([&] { return fs::exists(desk_.file("remote-config.cfg1")); }, 60s))
      << "the remote configuration was not kept";

  // Settings sync, turned on from its sheet; another computer's settings
  // come, then its change over the agreed file.
  Elsewhere there;
  there.session = other_session("there");
  ASSERT_FALSE(there.session.empty());
  test_support::write_file(there.dir / "agent-caps.json", R"({"codex": 3})");
  test_support::write_file(there.dir / "agent-roles.json",
                           R"({"schema_version": 2, "roles": [{"name": "Auditor", "instructions": "Look."}]})");
  ma::Arrangement plan;
  plan.name = "Plan";
  test_support::write_file(there.dir / "arrangements" / "plan.json", ma::write_pretty(plan));
  desk_.palette("Sync settings");
  desk_.keep("sync-off");
  desk_.tab(3);
  desk_.press();
  ASSERT_TRUE(test_support::wait_until([&] { return desk_.secret("sync:key").has_value(); }, 60s));
  const auto key = settings_sync::SyncKey::from_code(*desk_.secret("sync:key"));
  ASSERT_TRUE(key);
  desk_.escape();
  ASSERT_NO_FATAL_FAILURE(elsewhere_round(there, *key));
  ASSERT_TRUE(test_support::wait_until([&] { return fs::exists(desk_.file("arrangements/plan.json")); }, 120s))
      << "the other computer's settings did not arrive";
  test_support::write_file(there.dir / "agent-caps.json", R"({"codex": 4})");
  ASSERT_NO_FATAL_FAILURE(elsewhere_round(there, *key));
  ASSERT_TRUE(test_support::wait_until(
      [&] { return test_support::read_text(desk_.file("agent-caps.json")) == R"({"codex": 4})"; }, 120s))
      << "the change did not arrive";
  EXPECT_FALSE(test_support::names_in(desk_.file("sync-backups")).empty()) << "the replaced version was not kept";

  // A team, with a role and an arrangement shared, pulled by the round the
  // team sheet runs when it opens.
  const auto client = account::Client::with_redirects(cloud_->url(), "1", 10);
  const auto session = desk_.session();
  ASSERT_TRUE(session);
  ASSERT_TRUE(client.create_org(*session, "Acme"));
  ASSERT_TRUE(client.shared_put(*session, "role:reviewer", 1, R"({"name":"Reviewer","instructions":"Read it."})"));
  ASSERT_TRUE(client.shared_put(*session, "arrangement:two-up", 1, ma::write_pretty(plan)));
  desk_.palette("Team");
  ASSERT_TRUE(test_support::wait_until([&] { return fs::exists(desk_.team("roles/reviewer.json")); }, 120s))
      << "the team round did not pull the shared role";
  desk_.escape();

  // An arrangement saved from the palette under the name it offers, and
  // the sound cues turned.
  const size_t arrangements = test_support::names_in(desk_.file("arrangements")).size();
  desk_.palette("Save canvas as arrangement");
  desk_.press();
  ASSERT_TRUE(test_support::wait_until(
      [&] { return test_support::names_in(desk_.file("arrangements")).size() > arrangements; }, 60s))
      << "no arrangement was saved";
  desk_.palette("Turn sound cues");
  ASSERT_TRUE(test_support::wait_until([&] { return fs::exists(desk_.file("sound.json")); }, 60s))
      << "the sound choice was not kept";

  desk_.stop();
  const auto modes = modes_below(desk_.state());
  EXPECT_EQ(open_to_others(modes), std::vector<std::string>{});
  EXPECT_EQ(test_support::mode_of(desk_.state()) & 077, 0u);
  // What the session wrote is among what was looked at.
  for (const char* written : {"account.json", "update-serial", "remote-config.cfg1", "sync.json", "agent-caps.json",
                              "arrangements/plan.json", "team/org.json", "team/shared.json", "team/roles/reviewer.json",
                              "team/arrangements/two-up.json", "desktop-id", "logs", "run"}) {
    EXPECT_TRUE(modes.contains(written)) << written;
  }
  std::vector<std::string> kinds;
  for (const auto& [path, mode] : modes) {
    const auto slash = path.find('/');
    if (slash != std::string::npos) kinds.push_back(path.substr(0, slash));
  }
  kinds.erase(std::unique(kinds.begin(), kinds.end()), kinds.end());
  std::fprintf(stderr, "looked at %zu files and folders, in %s\n", modes.size(), fmt::format("{}", fmt::join(kinds, ", ")).c_str());
}

}  // namespace
