// Terminals through the hub and the real korvaled: created, fed into their
// screen models, typed into, adopted by the next desktop, closed.
#include <gtest/gtest.h>

#include <random>

#include "host_client/host_client.h"
#include "host_client/launcher.h"
#include "host_client/testing/local_service.h"
#include "korvale-desktop/machines/terminal_hub/hub_inner.h"
#include "korvale-desktop/testing/hub_fixtures.h"
#include "test_support/test_support.h"

namespace korvale_desktop::machines::terminal_hub {
namespace {

namespace terminal = host_wire::terminal;
namespace launcher = host_client::launcher;
using korvale_desktop::testing::StartedHub;
using test_support::TempDir;
using test_support::wait_until;
using namespace std::chrono_literals;

const std::filesystem::path kProgram = KORVALED_PROGRAM;

// A hub on the real service of a state folder of the test's own.
struct RealHost {
  TempDir temp;
  host_client::testing::LocalServiceFixture fixture{temp / "data"};

  std::unique_ptr<StartedHub> start_hub(std::string desktop_id = "desk-a") {
    auto hub =
        std::make_unique<StartedHub>(fixture.data_dir(), std::move(desktop_id), HubConfig{.daemon_path = kProgram});
    EXPECT_TRUE(wait_until([&] { return hub->hub.state().connected(); }, 60s));
    return hub;
  }

  // The host's own list, asked over a connection that only watches.
  std::vector<terminal::TerminalInfo> host_list() {
    auto watcher = launcher::ensure_with(fixture.data_dir(), kProgram, "desk-watch", true, launcher::kLimits);
    if (!watcher) return {};
    auto listed = watcher->client->terminal(terminal::op::List{});
    if (!listed) return {};
    return std::get<terminal::result::Terminals>(*listed).terminals;
  }
};

std::string screen(const TerminalHub& hub, std::string_view key) {
  auto view = hub.view(key);
  return view ? (*view)->lock()->model.screen_text() : std::string();
}

std::string first_row(const std::string& text) { return text.substr(0, text.find('\n')); }

TermSpec printing_hi() {
  return TermSpec{
      .key = "W:C:7", .program = {{"/bin/sh", {"-c", "printf hi; exec sleep 600"}}}, .columns = 80, .rows = 24};
}

TEST(HubTerminals, ACreatedTerminalIsFedAndTheNextDesktopAdoptsIt) {
  RealHost host;
  std::uint64_t id = 0;
  {
    auto hub = host.start_hub();
    (*hub)->create(printing_hi());
    ASSERT_TRUE(wait_until([&] { return first_row(screen(hub->hub, "W:C:7")) == "hi"; }, 30s))
        << screen(hub->hub, "W:C:7");
    id = (*(*hub)->view("W:C:7"))->lock()->terminal_id;
    EXPECT_NE(id, 0u);
    EXPECT_EQ((*hub)->take_launched("W:C"), std::vector<std::string>{"W:C:7"});

    const auto listed = host.host_list();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].peer_id, "W:C:7");
    EXPECT_EQ(listed[0].terminal_id, id);
    EXPECT_TRUE(listed[0].status.running());
    EXPECT_TRUE((*hub)->any_running("W:C"));
    EXPECT_FALSE((*hub)->any_running("W:C2"));
  }  // the desktop quits; the terminal runs on

  auto hub = host.start_hub();
  EXPECT_EQ((*hub)->listed().terminals.size(), 1u);
  (*hub)->create(printing_hi());
  ASSERT_TRUE(wait_until([&] { return first_row(screen(hub->hub, "W:C:7")) == "hi"; }, 30s))
      << "the kept output is replayed: " << screen(hub->hub, "W:C:7");
  EXPECT_EQ((*(*hub)->view("W:C:7"))->lock()->terminal_id, id);
  EXPECT_TRUE((*hub)->take_launched("W:C").empty()) << "adopted, not created";
  EXPECT_EQ(host.host_list().size(), 1u);
}

TEST(HubTerminals, ADesktopStartedAgainShowsTheScreenTheTerminalHadAtEveryWidth) {
  RealHost host;
  // A line longer than the terminal is wide, a mark after a carriage
  // return (where it lands depends on the width), then, once widened, more.
  const std::string script =
      "printf '%050d\\r#\\r\\n' 7; while [ \"$(stty size)\" = '6 40' ]; do sleep 0.05; done; "
      "printf '%070d\\r#\\r\\nwide\\n' 8; exec sleep 600";
  TermSpec term{.key = "W:C:9", .program = {{"/bin/sh", {"-c", script}}}, .columns = 40, .rows = 6};
  std::string lived;
  {
    auto hub = host.start_hub();
    (*hub)->create(term);
    ASSERT_TRUE(wait_until([&] { return screen(hub->hub, "W:C:9").find('#') != std::string::npos; }, 30s));
    // The canvas resizes its model, then asks the host.
    {
      auto v = (*(*hub)->view("W:C:9"))->lock();
      v->columns = 60;
      v->model.resize(60, 6);
    }
    (*hub)->resize(60, 6, "W:C:9");
    ASSERT_TRUE(wait_until([&] { return screen(hub->hub, "W:C:9").ends_with("wide"); }, 30s))
        << screen(hub->hub, "W:C:9");
    lived = screen(hub->hub, "W:C:9");
  }  // the desktop quits; the terminal runs on

  auto hub = host.start_hub();
  term.columns = 60;
  (*hub)->create(term);
  EXPECT_TRUE(wait_until([&] { return screen(hub->hub, "W:C:9") == lived; }, 30s))
      << "replayed:\n"
      << screen(hub->hub, "W:C:9") << "\nlived:\n"
      << lived;
}

TEST(HubTerminals, KeysReachTheProgramInOrderAndCloseEndsIt) {
  RealHost host;
  auto hub = host.start_hub();
  (*hub)->create(TermSpec{.key = "w:c:1", .program = {{"cat", {}}}, .columns = 40, .rows = 10});
  ASSERT_TRUE(wait_until([&] { return (*hub)->view("w:c:1").has_value(); }, 30s));
  for (const char* key : {"a", "b", "c", "\r"}) (*hub)->send_input("w:c:1", key, false);
  // The terminal echoes "abc", then cat repeats the line; typed before
  // cat's copy, "de" could be echoed ahead of it.
  ASSERT_TRUE(wait_until([&] { return screen(hub->hub, "w:c:1") == "abc\nabc"; }, 30s)) << screen(hub->hub, "w:c:1");
  for (const char* key : {"d", "e"}) (*hub)->send_input("w:c:1", key, false);
  // "de" waits for its line end.
  ASSERT_TRUE(wait_until([&] { return screen(hub->hub, "w:c:1") == "abc\nabc\nde"; }, 30s))
      << screen(hub->hub, "w:c:1");
  EXPECT_TRUE((*hub)->take_notices().empty());

  (*hub)->resize(60, 12, "w:c:1");
  (*hub)->close("w:c:1");
  ASSERT_TRUE(wait_until([&] { return !(*hub)->any_running("w:c"); }, 30s));
  EXPECT_FALSE((*hub)->view("w:c:1"));
  EXPECT_TRUE(shared(hub->hub).pending_close.copy().empty());
  const auto listed = host.host_list();
  ASSERT_LE(listed.size(), 1u);
  if (!listed.empty()) {
    EXPECT_FALSE(listed[0].status.running());
  }
}

TEST(HubTerminals, TenMegabytesOfInputReachTheProgramWholeAndInOrder) {
  RealHost host;
  auto hub = host.start_hub();
  // Raw mode: no line limit, no line editing, every byte value as it is.
  const auto received = host.temp / "received";
  const std::string script = "stty raw -echo -iexten; printf ready; exec cat > '" + received.string() + "'";
  (*hub)->create(TermSpec{.key = "w:c:1", .program = {{"/bin/sh", {"-c", script}}}, .columns = 80, .rows = 24});
  ASSERT_TRUE(wait_until([&] { return first_row(screen(hub->hub, "w:c:1")) == "ready"; }, 30s))
      << screen(hub->hub, "w:c:1");

  std::mt19937 random(11);
  std::string sent(10'000'000, '\0');
  for (auto& c : sent) c = static_cast<char>(random() & 0xFF);
  (*hub)->send_input("w:c:1", sent, false);
  auto size = [&] {
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(received, ec);
    return ec ? 0 : bytes;
  };
  ASSERT_TRUE(wait_until([&] { return size() >= sent.size(); }, 180s)) << size() << " bytes arrived";
  EXPECT_TRUE(test_support::read_text(received) == sent) << "the bytes arrive in order, none twice";
  EXPECT_TRUE((*hub)->take_notices().empty());
}

TEST(HubTerminals, ARestartKeepsAServiceWithTerminalsUnlessForced) {
  RealHost host;
  auto hub = host.start_hub();
  (*hub)->create(printing_hi());
  ASSERT_TRUE(wait_until([&] { return first_row(screen(hub->hub, "W:C:7")) == "hi"; }, 30s));
  const auto first = *(*hub)->service_pid();

  // Refused while a terminal runs: the hub connects to the service that stays.
  (*hub)->restart_service(false);
  ASSERT_TRUE(wait_until([&] { return !(*hub)->view("W:C:7"); }, 30s)) << "the old connection's views go";
  ASSERT_TRUE(wait_until([&] { return (*hub)->state().connected() && !(*hub)->restarting(); }, 60s));
  EXPECT_EQ((*hub)->service_pid(), first);
  EXPECT_EQ(host.host_list().size(), 1u);

  (*hub)->restart_service(true);
  ASSERT_TRUE(wait_until([&] { return (*hub)->service_pid() && *(*hub)->service_pid() != first; }, 60s));
  EXPECT_TRUE(host.host_list().empty()) << "a forced restart ends the terminals with their service";
}

}  // namespace
}  // namespace korvale_desktop::machines::terminal_hub
