// The companion end to end: the real desktop under Xvfb with the korvaled it
// starts, a keychain of the test's own, and the stand-in relay and push
// service under a certificate authority of the test's own. The companion
// sheet pairs a device and shows its link: its copy on the clipboard and its
// QR code (read off the screen with zbarimg) are the link the keychain's
// secret makes. The test device pairs from it through the relay; an agent's
// approval prompt reaches the device, whose answers that cannot be for it
// type nothing, and which then approves it, and the agent's
// terminal gets the key; with the device away, the agent's next prompt
// arrives as a Web Push that the push service verifies and decrypts;
// unpairing from the sheet takes the secret out of the keychain and the
// desktop off the relay.
#include <memory>

#include "companion_client/seal.h"
#include "platform/sys/process.h"
#include "protocol_phone.h"
#include "push_service.h"
#include "relay_service.h"
#include "test_ca.h"
#include "test_device.h"
#include "two_desktops.h"

namespace desktop_e2e {
namespace {

namespace rw = companion_wire;
using companion_standin::Device;

// The page pairing links point to; a trailing "/" the link leaves out.
constexpr std::string_view kPage = "https://companion.korvale.test";
constexpr std::string_view kAgent = "Builder";
constexpr int kSheetWidth = 440;

// The agent's program: it asks two questions, each once the test lays its
// file down, and writes down the line it was answered with. While it asks
// the first, a clock at the screen's top ticks every 0.2 s, as a program's
// status line does: the screen changes, the question does not.
std::string asking_script(const fs::path& folder) {
  return fmt::format(
      "printf '\\n\\n'; echo 'Builder is ready'\n"
      "while [ ! -e '{0}/ask-1' ]; do sleep 0.1; done\n"
      "( while :; do printf '\\0337\\033[1;1Hclock %s\\0338' \"$(date +%s%N)\"; sleep 0.2; done ) & clock=$!\n"
      "printf 'Overwrite config.toml? (y/n) '\n"
      "read -r answer; kill $clock; printf '%s' \"$answer\" > '{0}/answer-1'\n"
      "while [ ! -e '{0}/ask-2' ]; do sleep 0.1; done\n"
      "printf 'Delete the old build? (y/n) '\n"
      "read -r answer; printf '%s' \"$answer\" > '{0}/answer-2'\n"
      "exec sleep 600\n",
      folder.string());
}

// What zbarimg reads in a picture, one code a line; none when it is not
// installed.
std::optional<std::string> decoded_codes(const fs::path& picture) {
  if (!e2e::which("zbarimg")) return std::nullopt;
  auto ran = sys::run({.program = "zbarimg", .args = {"--quiet", "--raw", picture.string()}});
  if (!ran) return std::string();
  std::string out = ran->stdout_data;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

class DesktopCompanion : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!secrets::testing::SecretService::available()) GTEST_SKIP() << "no dbus-daemon, gnome-keyring or secret-tool";
    fs::create_directories(dir_.path() / "ca");
    ca_ = companion_standin::make_test_ca((dir_.path() / "ca").string());
    relay_.emplace(ca_);
    push_.emplace(ca_);
    // No cloud service: an empty address turns it off.
    desk_.up(
        "", dir_.path() / "cloud",
        {.env = {"KORVALE_RELAY_URL=https://127.0.0.1:" + std::to_string(relay_->port()),
                 "KORVALE_COMPANION_URL=" + std::string(kPage) + "/", "KORVALE_TEST_COMPANION_CA=" + ca_.ca_file}});
  }
  void TearDown() override {
    device_.reset();
    desk_.down();
  }

  // A first run writes the canvas file; it then holds one agent, Builder,
  // running the asking script (under a new id: the first run's shell still
  // runs on korvaled, and a node with its id would be given it).
  void put_asking_agent() {
    ASSERT_NO_FATAL_FAILURE(desk_.start());
    ASSERT_TRUE(desk_.add_terminal(60, 60)) << "the canvas file was not written";
    desk_.stop();
    auto doc = desk_.document();
    ASSERT_TRUE(doc);
    model::StoredNode node;
    node.id = NodeId{doc->next_node_id};
    node.title = std::string(kAgent);
    node.x = 200;
    node.y = 120;
    node.width = 480;
    node.height = 300;
    node.agent_preset = model::node::preset::Custom{"/bin/sh", {"-c", asking_script(dir_.path())}};
    doc->nodes = {node};
    doc->next_node_id = node.id.value + 1;
    test_support::write_file(desk_.canvas_file_, json::write(*doc));
    builder_ = desk_.peer(node.id);
  }

  // The pairings "companion.json" lists, as JSON; empty while it is missing
  // or caught half-written.
  nlohmann::json pairings() const {
    auto file = nlohmann::json::parse(test_support::read_text(desk_.file("companion.json")), nullptr, false);
    if (file.is_discarded() || !file.contains("pairings")) return nlohmann::json::array();
    return file["pairings"];
  }
  std::optional<std::string> secret_of(const std::string& id) const { return desk_.secret("companion:" + id); }

  // The last state the device was sent that lists a question of the agent.
  std::optional<rw::Message::State> state_asking(std::string_view reason) {
    std::optional<rw::Message::State> found;
    for (const auto& state : device_->of_kind<rw::Message::State>()) {
      for (const auto& item : state.needs_you) {
        if (item.agent == kAgent && item.kind == "approval" && item.reason.find(reason) != std::string::npos) {
          found = state;
        }
      }
    }
    return found;
  }
  // What the desktop's window holds on the clipboard, read as another
  // program pastes it.
  std::string clipboard_text() const {
    auto ran = sys::run({.program = "xclip",
                         .args = {"-selection", "clipboard", "-o"},
                         .env = {{"DISPLAY", desk_.display_}},
                         .timeout = 10s});
    return ran && ran->status.success() ? ran->stdout_data : std::string();
  }
  bool noticed(std::string_view text) {
    for (const auto& notice : device_->of_kind<rw::Message::Notice>()) {
      if (notice.text == text) return true;
    }
    return false;
  }
  bool noticed_start(std::string_view start) {
    for (const auto& notice : device_->of_kind<rw::Message::Notice>()) {
      if (notice.text.starts_with(start)) return true;
    }
    return false;
  }

  test_support::TempDir dir_;
  companion_standin::TestCa ca_;
  std::optional<companion_standin::RelayService> relay_;
  std::optional<companion_standin::PushService> push_;
  CloudDesk desk_{"desk"};
  std::unique_ptr<Device> device_;
  std::string builder_;  // the agent's peer id
};

TEST_F(DesktopCompanion, APairedDeviceApprovesAnAgentGetsAPushWhileAwayAndIsUnpairedFromTheSheet) {
  ASSERT_NO_FATAL_FAILURE(put_asking_agent());
  ASSERT_NO_FATAL_FAILURE(desk_.start());
  ASSERT_TRUE(test_support::wait_until([&] { return desk_.host_runs(builder_); }, 120s)) << builder_ << " does not run";

  // "Pair a device" on the sheet: the pairing is kept in companion.json,
  // its secret in the keychain, and the sheet shows the link as a QR code.
  desk_.palette("Pair a phone");
  desk_.keep("companion-sheet");
  desk_.tab(2);
  desk_.press();
  std::string id;
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        const auto listed = pairings();
        if (listed.size() != 1) return false;
        id = listed[0].value("id", "");
        return secret_of(id).has_value();
      },
      60s))
      << "no pairing kept: " << test_support::read_text(desk_.file("companion.json"));
  const std::string code = secret_of(id).value_or("");
  ASSERT_EQ(code.size(), 43u);
  const std::string link = std::string(kPage) + "/#p=" + code;
  // "Copy link", the sheet's first control now, puts the link the sheet
  // shows on the clipboard: once the sheet has drawn the pairing kept.
  (void)desk_.settled();
  desk_.tab(1);
  desk_.press();
  std::string copied;
  EXPECT_TRUE(test_support::wait_until([&] { return (copied = clipboard_text()) == link; }, 60s))
      << "the clipboard holds '" << copied << "'";
  // The QR code says the same, as a phone's camera reads it off the screen.
  const e2e::Shot shown = desk_.settled();
  const fs::path picture = dir_.path() / "pairing.ppm";
  ASSERT_TRUE(write_ppm(shown, picture));
  if (const char* keep = std::getenv("KORVALE_E2E_SHOTS")) write_ppm(shown, fs::path(keep) / "companion-pairing.ppm");
  std::string scanned = copied;
  if (const auto codes = decoded_codes(picture)) {
    EXPECT_EQ(*codes, link) << "the QR code on the sheet";
    scanned = *codes;
  } else {
    std::fprintf(stderr, "zbarimg is not installed (scripts/setup installs zbar-tools): the QR code is not read\n");
  }
  desk_.focus_sheet(kSheetWidth);
  desk_.escape();

  // The device pairs from what it read through the relay and says who it
  // is and where its pushes go.
  const auto pairing = companion_client::seal::Pairing::from_code(scanned);
  ASSERT_TRUE(pairing);
  ASSERT_EQ(pairing->channel(), id);
  device_ = std::make_unique<Device>(relay_->url(), *pairing, ca_.ca_file);
  ASSERT_TRUE(test_support::wait_until([&] { return device_->joined(); }, 60s)) << "the device did not join";
  const auto subscription = push_->subscribe(201);
  device_->send(rw::Message::Hello{"Test phone"});
  device_->send(rw::Message::PushSubscribe{subscription.endpoint, subscription.p256dh, subscription.auth});
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        const auto listed = pairings();
        return listed.size() == 1 && listed[0].value("devices", nlohmann::json()) == nlohmann::json{"Test phone"} &&
               listed[0].value("push", nlohmann::json()).dump().find(subscription.endpoint) != std::string::npos;
      },
      60s))
      << test_support::read_text(desk_.file("companion.json"));

  // The agent asks: the device hears who waits, and approves.
  test_support::write_file(dir_.path() / "ask-1", "");
  std::optional<rw::Message::State> asked;
  ASSERT_TRUE(
      test_support::wait_until([&] { return (asked = state_asking("Overwrite config.toml?")).has_value(); }, 120s))
      << "no state names " << kAgent << " waiting";
  EXPECT_EQ(asked->desktop, "desk-box");
  const auto& item = *std::ranges::find_if(asked->needs_you, [](const rw::NeedsYou& n) { return n.agent == kAgent; });
  EXPECT_TRUE(item.answerable);
  ASSERT_TRUE(item.prompt) << "the state names no question";
  // The item names the question: the agent's peer id, "#" and its id.
  EXPECT_EQ(item.item, builder_ + "#" + *item.prompt);
  // Answers that name another question, or only the terminal (a state from
  // before items named their question), type nothing.
  device_->send(rw::Message::Deny{builder_ + "#never-asked"});
  device_->send(rw::Message::Deny{builder_});
  EXPECT_TRUE(test_support::wait_until(
      [&] {
        return noticed_start(
            "Not answered: no question of Builder's by that name is known here; Builder now "
            "asks \"needs approval: ");
      },
      60s));
  EXPECT_TRUE(test_support::wait_until(
      [&] { return noticed_start("Not answered: your device's view did not say which of Builder's questions"); }, 60s));
  EXPECT_FALSE(fs::exists(dir_.path() / "answer-1")) << "the agent was answered";
  desk_.keep("companion-not-answered");
  {
    // A phone built from the protocol alone joins: seconds after the device
    // was shown the question, the clock ticking all along, it is shown the
    // same item, and its approve naming the item alone answers it, once.
    companion_standin::ProtocolPhone phone(relay_->url(), code, ca_.ca_file);
    ASSERT_TRUE(test_support::wait_until([&] { return phone.joined(); }, 60s)) << "the phone did not join";
    phone.send({{"type", "hello"}, {"device", "Protocol phone"}});
    const auto shows_item = [&] {
      for (const auto& state : phone.of_type("state")) {
        for (const auto& waiting : state.value("needs_you", nlohmann::json::array())) {
          if (waiting.value("agent", "") == kAgent) return waiting.value("item", "");
        }
      }
      return std::string();
    };
    ASSERT_TRUE(test_support::wait_until([&] { return !shows_item().empty(); }, 60s)) << "the phone was shown nothing";
    EXPECT_EQ(shows_item(), item.item) << "the question got another name while the screen around it changed";
    phone.send({{"type", "approve"}, {"item", item.item}});
    EXPECT_TRUE(test_support::wait_until([&] { return test_support::read_text(dir_.path() / "answer-1") == "y"; }, 60s))
        << "the agent read '" << test_support::read_text(dir_.path() / "answer-1") << "'";
    EXPECT_TRUE(test_support::wait_until(
        [&] {
          for (const auto& notice : phone.of_type("notice")) {
            if (notice.value("text", "") == "Approved Builder") return true;
          }
          return false;
        },
        60s))
        << "no notice of it";
  }  // the phone leaves

  // The key pushes are signed with, as the desktop tells online devices.
  std::string push_key;
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        for (const auto& state : device_->of_kind<rw::Message::State>()) push_key = state.push_key.value_or(push_key);
        return !push_key.empty();
      },
      60s))
      << "no state carried the push key";

  // Away: the agent's next question goes to the push service, which checked
  // the token and decrypted the message.
  device_.reset();
  ASSERT_TRUE(test_support::wait_until([&] { return relay_->present(rw::Role::companion) == 0; }, 60s));
  ASSERT_TRUE(test_support::wait_until(
      [&] { return desk_.logged(fmt::format("companion devices online pairing={} devices=0", id)); }, 60s))
      << "the desktop did not hear the device leave";
  test_support::write_file(dir_.path() / "ask-2", "");
  ASSERT_TRUE(test_support::wait_until([&] { return !push_->deliveries().empty(); }, 120s)) << "no push arrived";
  const auto delivery = push_->deliveries().front();
  EXPECT_EQ(delivery.fault, "");
  EXPECT_EQ(delivery.status, 201);
  EXPECT_EQ(delivery.public_key, push_key);
  EXPECT_EQ(nlohmann::json::parse(delivery.claims, nullptr, false).value("aud", ""), push_->origin());
  const auto payload = nlohmann::json::parse(delivery.payload, nullptr, false);
  EXPECT_EQ(payload.value("title", ""), "Builder needs approval") << delivery.payload;
  // Tagged with the question's item: a push for each question.
  EXPECT_TRUE(payload.value("tag", "").starts_with(builder_ + "#")) << delivery.payload;
  EXPECT_NE(payload.value("body", "").find("Delete the old build?"), std::string::npos) << delivery.payload;

  // Unpair on the sheet's row, pressed twice: the secret leaves the
  // keychain and the desktop leaves the relay.
  ASSERT_EQ(relay_->present(rw::Role::desktop), 1u);
  desk_.palette("Pair a phone");
  desk_.tab(2);
  desk_.press();
  desk_.keep("companion-unpair-armed");
  desk_.press();
  EXPECT_TRUE(test_support::wait_until([&] { return !secret_of(id).has_value(); }, 60s))
      << "the keychain still holds the pairing";
  EXPECT_TRUE(test_support::wait_until([&] { return relay_->present(rw::Role::desktop) == 0; }, 60s))
      << "the desktop is still on the relay";
  EXPECT_TRUE(test_support::wait_until([&] { return pairings().empty(); }, 60s))
      << test_support::read_text(desk_.file("companion.json"));
  desk_.keep("companion-unpaired");
}

}  // namespace
}  // namespace desktop_e2e
