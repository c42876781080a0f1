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
// desktop off the relay. A device answers questions under a mark that moves
// by itself (a spinner, a counter, a clock) on the line above them; a
// command rewritten under its question is answered neither by a device's
// approve made for the old one nor by a key pressed before it could be
// read, and is by a key pressed once it has stood.
#include <algorithm>
#include <array>
#include <charconv>
#include <functional>
#include <memory>
#include <thread>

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

// A mark that moves by itself on the line right above a question: `draw`
// sets $m to the mark at tick $t of question $n, redrawn every `every`.
struct Mark {
  std::string_view name;
  std::string_view draw;
  std::string_view every;
  // The first question's tap comes as soon as the device shows it, before
  // the host can have learned that the mark moves.
  bool quick = false;
};

// A failing test names the mark, not its bytes.
void PrintTo(const Mark& mark, std::ostream* out) { *out << mark.name; }

constexpr std::string_view kSpinner =
    "set -- \u280b \u2819 \u2839 \u2838 \u283c \u2834 \u2826 \u2827 \u2807 \u280f; shift $((t % 10)); "
    "m=\"$1 Preparing deploy-$n\"";
constexpr std::string_view kCounter = "c=$((16 - t)); [ $c -ge 0 ] || c=0; m=\"Auto-deny in $c s\"";
constexpr std::string_view kClock =
    "s=$((176 + t)); m=$(printf 'Waiting for you, %02d:%02d so far' $((s / 60)) $((s % 60)))";

const Mark kMarks[] = {
    {.name = "Spinner", .draw = kSpinner, .every = "0.08"},
    {.name = "Counter", .draw = kCounter, .every = "1"},
    {.name = "Clock", .draw = kClock, .every = "1"},
    {.name = "CounterTappedAtOnce", .draw = kCounter, .every = "1", .quick = true},
};

// The question line of question `n` of the moving-mark script.
std::string ship_line(int n) { return fmt::format("Ship deploy-{} to staging? (y/n)", n); }

// The agent's program under a moving mark: it asks two questions, each once
// the test lays its file down, and writes down the line it was answered
// with. While it asks, the mark stands on the line right above the question
// and is redrawn in place (cursor saved, a row up, the row cleared, the
// mark, cursor restored) in one write, so that stopping it never leaves the
// cursor astray. It echoes the answer itself, as agents do.
std::string moving_mark_script(const fs::path& folder, const Mark& mark) {
  return fmt::format(
      "stty -echo; printf '\\n\\n'; echo 'Builder is ready'\n"
      "for n in 1 2; do\n"
      "  while [ ! -e '{0}/ask-'$n ]; do sleep 0.1; done\n"
      "  t=0; {1}; printf '%s\\n' \"$m\"\n"
      "  printf 'Ship deploy-%s to staging? (y/n) ' $n\n"
      "  ( while sleep {2}; do t=$((t + 1)); {1}; printf '\\0337\\033[A\\r\\033[K%s\\0338' \"$m\"; done ) & mark=$!\n"
      "  read -r answer; kill $mark; wait $mark\n"
      "  printf '%s\\n' \"$answer\"; printf '%s' \"$answer\" > '{0}/answer-'$n\n"
      "done\n"
      "exec sleep 600\n",
      folder.string(), mark.draw, mark.every);
}

constexpr std::string_view kStaging = "About to run: curl -s https://staging.example/deploy";
constexpr std::string_view kProduction = "About to run: rm -rf /srv/production";

// The agent's program for a command rewritten under its question: once the
// test lays "ask" down it shows the staging command, a blank line and asks;
// once it lays "rewrite" down, the command's row alone is rewritten in place
// (cursor saved, up to that row, the row cleared, the production command,
// cursor restored), and "rewritten" says when, in nanoseconds of the system
// clock. The answer it reads is written down with the command shown then.
std::string rewriting_script(const fs::path& folder) {
  return fmt::format(
      "stty -echo; printf '\\n\\n'; echo 'Builder is ready'\n"
      "while [ ! -e '{0}/ask' ]; do sleep 0.1; done\n"
      "echo '{1}' > '{0}/shown'\n"
      "printf '{1}\\n\\nProceed? (y/n) '\n"
      "( while [ ! -e '{0}/rewrite' ]; do sleep 0.02; done\n"
      "  echo '{2}' > '{0}/shown'\n"
      "  printf '\\0337\\033[2A\\r\\033[2K{2}\\0338'\n"
      "  date +%s%N > '{0}/rewritten.part'; mv '{0}/rewritten.part' '{0}/rewritten' ) &\n"
      "read -r answer; printf '%s\\n' \"$answer\"\n"
      "printf '%s %s' \"$answer\" \"$(cat '{0}/shown')\" > '{0}/answer'\n"
      "exec sleep 600\n",
      folder.string(), kStaging, kProduction);
}

// The system clock's time a script wrote with date +%s%N; none while the
// file is missing or caught half-written.
std::optional<std::chrono::system_clock::time_point> written_time(const fs::path& file) {
  const std::string text = test_support::read_text(file);
  long long ns = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ns);
  if (error != std::errc() || end == text.data() || (end != text.data() + text.size() && *end != '\n')) {
    return std::nullopt;
  }
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(ns)));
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
  void put_asking_agent() { put_agent(asking_script(dir_.path())); }
  // The same with the agent running `script`, its node `width` wide (a
  // long command fits on one row).
  void put_agent(const std::string& script, float width = 480) {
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
    node.width = width;
    node.height = 300;
    node.agent_preset = model::node::preset::Custom{"/bin/sh", {"-c", script}};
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
  // "Pair a device" on the sheet (a screenshot of it kept as `keep`): the
  // pairing's id once companion.json keeps it and the keychain its secret;
  // empty, the test failed, when not.
  std::string pair_from_sheet(std::optional<std::string> keep = std::nullopt) {
    desk_.palette("Pair a phone");
    if (keep) desk_.keep(*keep);
    desk_.tab(2);
    desk_.press();
    std::string id;
    const bool kept = test_support::wait_until(
        [&] {
          const auto listed = pairings();
          if (listed.size() != 1) return false;
          id = listed[0].value("id", "");
          return secret_of(id).has_value();
        },
        60s);
    EXPECT_TRUE(kept) << "no pairing kept: " << test_support::read_text(desk_.file("companion.json"));
    return kept ? id : std::string();
  }
  // Pairs the test device from the sheet with the link the keychain's
  // secret makes (the sheet's own link is the first test's), and waits
  // until the desktop knows the device by name.
  void pair_device() {
    const std::string id = pair_from_sheet();
    ASSERT_FALSE(id.empty());
    (void)desk_.settled();
    desk_.focus_sheet(kSheetWidth);
    desk_.escape();
    const auto pairing = companion_client::seal::Pairing::from_code(std::string(kPage) + "/#p=" + *secret_of(id));
    ASSERT_TRUE(pairing);
    device_ = std::make_unique<Device>(relay_->url(), *pairing, ca_.ca_file);
    ASSERT_TRUE(test_support::wait_until([&] { return device_->joined(); }, 60s)) << "the device did not join";
    device_->send(rw::Message::Hello{"Test phone"});
    ASSERT_TRUE(test_support::wait_until(
        [&] {
          const auto listed = pairings();
          return listed.size() == 1 && listed[0].value("devices", nlohmann::json()) == nlohmann::json{"Test phone"};
        },
        60s))
        << test_support::read_text(desk_.file("companion.json"));
  }

  // The agent's approval waiting in the last state the device was sent
  // that lists one whose reason holds `text`.
  std::optional<rw::NeedsYou> approval(std::string_view text) {
    std::optional<rw::NeedsYou> found;
    for (const auto& state : device_->of_kind<rw::Message::State>()) {
      for (const auto& item : state.needs_you) {
        if (item.agent == kAgent && item.kind == "approval" && item.reason.find(text) != std::string::npos) {
          found = item;
        }
      }
    }
    return found;
  }
  // How many notices the device was sent with these very words.
  size_t notices(std::string_view text) {
    return std::ranges::count_if(device_->of_kind<rw::Message::Notice>(),
                                 [&](const rw::Message::Notice& notice) { return notice.text == text; });
  }
  // A notice to the device that passes `test`, if one came.
  std::optional<std::string> notice_where(const std::function<bool(const std::string&)>& test) {
    for (const auto& notice : device_->of_kind<rw::Message::Notice>()) {
      if (test(notice.text)) return notice.text;
    }
    return std::nullopt;
  }
  // Every notice the device was sent, a line each.
  std::string told_all() {
    std::string all;
    for (const auto& notice : device_->of_kind<rw::Message::Notice>()) all += notice.text + "\n";
    return all;
  }
  // The agent's approvals the device was shown, one line each time its
  // item or reason changed.
  std::string shown_all() {
    std::string all;
    std::string last;
    for (const auto& state : device_->of_kind<rw::Message::State>()) {
      for (const auto& item : state.needs_you) {
        if (item.agent != kAgent) continue;
        std::string line = item.item + " " + item.reason + "\n";
        if (line != last) all += line;
        last = std::move(line);
      }
    }
    return all;
  }
  // Whether one line of the desktop's logs holds every one of `parts`.
  bool logged_line(std::initializer_list<std::string_view> parts) {
    for (const auto& name : test_support::names_in(desk_.state() / "logs")) {
      const std::string log = test_support::read_text(desk_.state() / "logs" / name);
      for (size_t at = 0; at < log.size();) {
        const size_t end = std::min(log.find('\n', at), log.size());
        const std::string_view line(log.data() + at, end - at);
        if (std::ranges::all_of(parts, [&](std::string_view part) { return line.find(part) != line.npos; })) {
          return true;
        }
        at = end + 1;
      }
    }
    return false;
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
  const std::string id = pair_from_sheet("companion-sheet");
  ASSERT_FALSE(id.empty());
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
  // A state goes out only when it says something new: the one its join
  // brought, and no copy of it for the hello that followed.
  const auto states = device_->of_kind<rw::Message::State>();
  for (size_t i = 1; i < states.size(); ++i) EXPECT_NE(states[i], states[i - 1]) << "state " << i << " sent twice";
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

// The agent asks two questions in turn with a mark moving right above the
// question line, no blank row between and no dialog around them. The device
// is shown each, its reason from the line that asks, and approves naming the
// item alone a while later, as a person who read it first does; the agent
// reads "y" for both, and nothing more is typed. A tap that comes as soon as
// the question is shown, before the host can have learned that the mark
// moves by itself, may be held until it has, and is typed once.
class MovingMark : public DesktopCompanion, public ::testing::WithParamInterface<Mark> {};

TEST_P(MovingMark, ADeviceApprovesEachQuestionAskedUnderIt) {
  const Mark& mark = GetParam();
  ASSERT_NO_FATAL_FAILURE(put_agent(moving_mark_script(dir_.path(), mark)));
  ASSERT_NO_FATAL_FAILURE(desk_.start());
  ASSERT_TRUE(test_support::wait_until([&] { return desk_.host_runs(builder_); }, 120s)) << builder_ << " does not run";
  ASSERT_NO_FATAL_FAILURE(pair_device());

  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE(fmt::format("question {}", n));
    const fs::path answer = dir_.path() / fmt::format("answer-{}", n);
    test_support::write_file(dir_.path() / fmt::format("ask-{}", n), "");
    std::optional<rw::NeedsYou> shown;
    ASSERT_TRUE(test_support::wait_until([&] { return (shown = approval(ship_line(n))).has_value(); }, 120s))
        << "the device was not shown \"" << ship_line(n) << "\"";
    const auto shown_at = std::chrono::steady_clock::now();
    // Nothing typed so far answered it: an answer typed twice would have
    // been read as soon as the program asked.
    EXPECT_FALSE(fs::exists(answer)) << "answered before the device approved: " << test_support::read_text(answer);
    EXPECT_TRUE(shown->reason.starts_with("needs approval: " + ship_line(n))) << shown->reason;
    EXPECT_TRUE(shown->answerable);
    ASSERT_TRUE(shown->prompt) << "the state names no question";
    EXPECT_EQ(shown->item, builder_ + "#" + *shown->prompt);
    if (!(mark.quick && n == 1)) {
      // A person reads the card before the tap; the mark moves all along,
      // and the card still names the question it showed.
      std::this_thread::sleep_until(shown_at + 2500ms);
      const auto now_shown = approval(ship_line(n));
      ASSERT_TRUE(now_shown);
      EXPECT_EQ(now_shown->item, shown->item) << "the question got another name while the mark moved";
    }
    const size_t approved = notices("Approved Builder");
    device_->send(rw::Message::Approve{shown->item});
    EXPECT_TRUE(test_support::wait_until([&] { return test_support::read_text(answer) == "y"; }, 60s))
        << "the agent read '" << test_support::read_text(answer) << "'";
    EXPECT_TRUE(test_support::wait_until([&] { return notices("Approved Builder") > approved; }, 60s))
        << "no notice said it was approved";
    EXPECT_EQ(notices("Approved Builder"), approved + 1);
    if (const auto refused = notice_where([](const std::string& text) { return text.starts_with("Not answered"); })) {
      ADD_FAILURE() << "the device was told: " << *refused;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Marks, MovingMark, ::testing::ValuesIn(kMarks),
                         [](const ::testing::TestParamInfo<Mark>& info) { return std::string(info.param.name); });

// The command under a question is rewritten in place, its question line
// left as it was. A device's approve made for the staging command, held
// back by the relay until after the rewrite, types nothing and the device
// is told what is asked now; Ctrl+Shift+Y pressed 0.1 s after the rewrite,
// before anyone could have read it, types nothing either; pressed once the
// desktop shows the production command, it answers that.
TEST_F(DesktopCompanion, ACommandRewrittenUnderItsQuestionIsAnsweredOnlyOnceItCouldBeRead) {
  ASSERT_NO_FATAL_FAILURE(put_agent(rewriting_script(dir_.path()), 640));
  ASSERT_NO_FATAL_FAILURE(desk_.start());
  ASSERT_TRUE(test_support::wait_until([&] { return desk_.host_runs(builder_); }, 120s)) << builder_ << " does not run";
  ASSERT_NO_FATAL_FAILURE(pair_device());
  const fs::path answer = dir_.path() / "answer";

  test_support::write_file(dir_.path() / "ask", "");
  std::optional<rw::NeedsYou> staging;
  ASSERT_TRUE(test_support::wait_until([&] { return (staging = approval(kStaging)).has_value(); }, 120s))
      << "the device was not shown the staging command";
  EXPECT_TRUE(staging->reason.starts_with("needs approval: Proceed? (y/n)")) << staging->reason;
  ASSERT_TRUE(staging->answerable);

  // The keyboard on the empty canvas, and the agent's node as drawn now.
  const ScreenPoint empty = desk_.area_point(40, 400);
  desk_.x_->click(empty.x, empty.y);
  (void)desk_.settled();
  const auto doc = desk_.document();
  ASSERT_TRUE(doc && doc->nodes.size() == 1);
  const auto [top_left, bottom_right] = desk_.body(*doc, doc->nodes.front());
  const std::array<int, 4> body{top_left.x, top_left.y, bottom_right.x - top_left.x, bottom_right.y - top_left.y};
  const e2e::Shot before = desk_.x_->shot(desk_.window_, body);
  ASSERT_GT(before.width, 0);

  // The device approves what it was shown; the relay keeps the frame back
  // until the command is rewritten.
  relay_->hold_from(rw::Role::companion);
  device_->send(rw::Message::Approve{staging->item});
  ASSERT_TRUE(test_support::wait_until([&] { return relay_->held() >= 1; }, 60s)) << "the relay held nothing";
  test_support::write_file(dir_.path() / "rewrite", "");
  std::optional<std::chrono::system_clock::time_point> rewritten;
  ASSERT_TRUE(test_support::wait_until(
      [&] { return (rewritten = written_time(dir_.path() / "rewritten")).has_value(); }, 60s, 1ms))
      << "the command was not rewritten";
  relay_->release();

  // Ctrl+Shift+Y 0.1 s after the rewrite, and not before the desktop drew
  // it (a press on the old screen would answer what it showed).
  EXPECT_TRUE(test_support::wait_until([&] { return desk_.x_->shot(desk_.window_, body).px != before.px; }, 60s, 1ms))
      << "the desktop did not draw the rewrite";
  std::this_thread::sleep_until(*rewritten + 100ms);
  desk_.x_->key(XK_y, {XK_Control_L, XK_Shift_L});
  const auto pressed_after =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now() - *rewritten);
  std::fprintf(stderr, "Ctrl+Shift+Y pressed %lld ms after the rewrite\n",
               static_cast<long long>(pressed_after.count()));
  EXPECT_TRUE(test_support::wait_until(
      [&] {
        return logged_line({"answer not typed", "Not answered: Builder's question changed just now"});
      },
      60s))
      << "the desktop did not say the question changed just now";

  // The device is told that the question it approved is no longer asked,
  // and what is.
  EXPECT_TRUE(test_support::wait_until(
      [&] {
        return notice_where([](const std::string& text) {
                 return text.starts_with("Not answered: Builder") &&
                        ((text.find("now asks something else") != text.npos && text.find(kProduction) != text.npos) ||
                         text.find("changed just now") != text.npos);
               })
            .has_value();
      },
      60s))
      << "the device was not told its approve typed nothing; it was told:\n"
      << told_all() << "and shown:\n"
      << shown_all();
  EXPECT_FALSE(fs::exists(answer)) << "the agent read: " << test_support::read_text(answer);

  // Once the desktop shows the production command, under a name of its
  // own, Ctrl+Shift+Y answers it.
  std::optional<rw::NeedsYou> production;
  ASSERT_TRUE(test_support::wait_until(
      [&] { return (production = approval(kProduction)).has_value() && production->item != staging->item; }, 60s))
      << "the desktop does not show the production command as a question of its own";
  EXPECT_FALSE(fs::exists(answer)) << "the agent read: " << test_support::read_text(answer);
  std::this_thread::sleep_until(*rewritten + 600ms);
  desk_.x_->key(XK_y, {XK_Control_L, XK_Shift_L});
  EXPECT_TRUE(
      test_support::wait_until([&] { return test_support::read_text(answer) == "y " + std::string(kProduction); }, 60s))
      << "the agent read '" << test_support::read_text(answer) << "'";
}

}  // namespace
}  // namespace desktop_e2e
