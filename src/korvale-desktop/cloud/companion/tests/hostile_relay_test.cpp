// A relay that drops, delays or holds frames, a phone whose clock is off, and
// another device of the pairing that floods the desktop: none of them gets a
// phone's tap typed into a question the phone was never shown, or shuts a
// device out. Two agents ask a new "Overwrite config-N.toml? (y/n)" now and
// then; the phone is written from the protocol alone and names no question
// in its answers.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "korvale-desktop/cloud/companion/testing/phone_canvas.h"

namespace korvale_desktop::cloud::companion {
namespace {

namespace attention = host_wire::attention;
using namespace std::chrono_literals;
using companion_wire::Role;

const std::string kUnsure = "Not answered: the desktop can't be sure which of ";

class HostileRelay : public testing::PhoneCanvas {
 protected:
  model::NodeId tester = add_agent("Tester", 600, 8);
  int asked = 0;

  // The agent asks its next question, "q<n>".
  std::string asks(model::NodeId node) {
    ++asked;
    const std::string id = fmt::format("q{}", asked);
    rig.status(node, attention::State::NeedsApproval, static_cast<uint64_t>(asked),
               fmt::format("Overwrite config-{}.toml? (y/n)", asked), attention::Source::Hook, id);
    return id;
  }
  // Ticks until the desktop has handed the relay one more frame than when
  // `before` was read.
  bool desktop_sent(size_t before) {
    return test_support::wait_until(
        [&] {
          tick();
          return world.relay.sent_by(Role::desktop) > before;
        },
        60s, 10ms);
  }
  // Ticks until the desk's status line says something else than `told`.
  std::string desk_after(const std::string& told) {
    EXPECT_TRUE(test_support::wait_until(
        [&] {
          tick();
          return desk_notice() != told;
        },
        60s, 10ms));
    return rig.view->notice().text().value_or("");
  }
  std::string desk_notice() const { return rig.view->notice().text().value_or(""); }
  std::string last_notice(const companion_standin::ProtocolPhone& on) const {
    const auto notices = on.of_type("notice");
    return notices.empty() ? std::string() : notices.back().value("text", std::string());
  }
};

// The relay swallows the states after the ones the phone shows: Builder's
// and Tester's next questions never reach it. Taps on what it shows type
// nothing into the questions it never saw; once it is shown them, a tap
// answers them.
TEST_F(HostileRelay, ARelayThatSwallowsStatesGetsNoTapTypedIntoAQuestionThePhoneNeverSaw) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string builders = asks(builder);
  ASSERT_TRUE(shown(asks(tester), tester));
  ASSERT_EQ(showing(*phone, builder), builders);
  world.relay.drop_to(Role::companion, true);
  const size_t before = world.relay.sent_by(Role::desktop);
  asks(builder);
  const std::string testers_next = asks(tester);
  ASSERT_TRUE(desktop_sent(before));

  for (const model::NodeId node : {builder, tester}) {
    const std::string told = desk_notice();
    phone->send(approve(node));
    EXPECT_TRUE(desk_after(told).starts_with("From your companion: " + kUnsure)) << desk_notice();
  }
  EXPECT_TRUE(rig.typed_items().empty());
  EXPECT_TRUE(rig.audited.empty());

  // The relay carries again; the phone says hello and is shown it all.
  world.relay.drop_to(Role::companion, false);
  phone->send({{"type", "hello"}, {"device", "Phone"}});
  ASSERT_TRUE(shown(testers_next, tester));
  EXPECT_EQ(answer_to(approve(tester)), "Approved Tester");
  const auto typed = rig.typed_items();
  ASSERT_EQ(typed.size(), 1u);
  EXPECT_EQ(typed[0].terminal_id, 8u);
}

// Every frame reaches the other end 3 s late, both ways, and the desktop
// waits its real margin: the phone answers what it was shown, never the
// question that went out while its tap was on the way.
TEST_F(HostileRelay, EveryFrameLateAnswersOnlyWhatThePhoneSaw) {
  world.answer_margin_ms = kAnswerMarginMs;
  ASSERT_NO_FATAL_FAILURE(start());
  world.relay.delay(3s);
  const std::string first = asks(builder);
  ASSERT_TRUE(shown(first));
  // The next question goes out; the phone, still showing the last, taps.
  const size_t before = world.relay.sent_by(Role::desktop);
  const std::string next = asks(builder);
  ASSERT_TRUE(desktop_sent(before));
  ASSERT_EQ(showing(*phone, builder), first);
  phone->send(approve());
  EXPECT_TRUE(next_notice(0).starts_with(kUnsure + "Builder's questions you saw (it asked more than one since this "
                                                   "device last answered it)"))
      << last_notice(*phone);
  EXPECT_TRUE(rig.typed_items().empty());
  // Shown the new one, and told to answer again, it does.
  ASSERT_TRUE(shown(next));
  EXPECT_EQ(answer_to(approve()), "Approved Builder");
  EXPECT_EQ(rig.typed_items().size(), 1u);
}

// The phone's clock runs 30 s ahead, 3 s ahead or 4 s behind. The relay
// holds its tap while the next question goes out and the phone is shown it:
// the tap, whatever its stamp, answers nothing. The phone's next tap, made
// seeing only the new question, answers it, the slow clock's too.
class PhoneClock : public HostileRelay, public ::testing::WithParamInterface<int64_t> {};

TEST_P(PhoneClock, DecidesNothing) {
  const auto stamp = [&] { return static_cast<uint64_t>(static_cast<int64_t>(wall_ms()) + GetParam()); };
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(shown(asks(builder)));
  world.relay.hold_from(Role::companion);
  phone->send(approve(), stamp());
  ASSERT_TRUE(test_support::wait_until([&] { return world.relay.held() == 1; }));
  const std::string next = asks(builder);
  ASSERT_TRUE(shown(next));
  world.relay.release();
  EXPECT_TRUE(next_notice(0).starts_with(kUnsure + "Builder's questions you saw (it asked more than one"))
      << last_notice(*phone);
  EXPECT_TRUE(rig.typed_items().empty());
  ASSERT_TRUE(shown(next));
  EXPECT_EQ(answer_to(approve(), stamp()), "Approved Builder");
  EXPECT_EQ(rig.typed_items().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(HostileRelay, PhoneClock, ::testing::Values(30'000, 3'000, -4'000), [](const auto& info) {
  return fmt::format("{}{}s", info.param < 0 ? "Behind" : "Ahead", std::abs(info.param) / 1000);
});

// A relay holds a second press made while nothing waited, and lets it go
// once the agent has asked anew: the phone's other frames came at once, so
// their stamps bound its clock, and this one's shows it was made before the
// question it would answer went out.
TEST_F(HostileRelay, APressHeldFromBeforeTheQuestionWentOutIsTakenForNone) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(shown(asks(builder)));
  rig.status(builder, attention::State::Running, 100);
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        tick();
        return !showing(*phone, builder) && !phone->of_type("state").empty();
      },
      60s, 10ms));
  EXPECT_EQ(answer_to(approve()), "Not answered: Builder no longer waits for an answer");
  world.relay.hold_from(Role::companion);
  phone->send(approve());
  ASSERT_TRUE(test_support::wait_until([&] { return world.relay.held() == 1; }));
  const uint64_t pressed = wall_ms();
  while (wall_ms() <= pressed + 50) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(shown(asks(builder)));
  world.relay.release();
  EXPECT_EQ(next_notice(phone->of_type("notice").size()),
            kUnsure +
                "Builder's questions you saw (your answer was made before the question it asks now went out). "
                "It now shows \"needs approval: Overwrite config-2.toml? (y/n)\"; answer again to answer that");
  EXPECT_TRUE(rig.typed_items().empty());
}

// Another device of the pairing sends 1,100 hellos stamped 4.5 minutes
// ahead, then, under a name of its own, as many stamped as far ahead as the
// desktop takes: the phones with a right clock, without a name and with
// one, are answered throughout, and the flooding device is told why its own
// approval was not acted on.
TEST_F(HostileRelay, AFloodingDeviceLocksNoOtherDeviceOut) {
  ASSERT_NO_FATAL_FAILURE(start());
  auto named = another_phone("honest-phone");
  ASSERT_TRUE(shown(asks(builder)));
  ASSERT_TRUE(shown(asks(tester), tester));
  const auto flood = [&](std::optional<std::string> sender, uint64_t ahead_ms) {
    auto flooder = another_phone(std::move(sender));
    const uint64_t at = wall_ms() + ahead_ms;
    for (int k = 0; k < 1'100; ++k) flooder->send({{"type", "hello"}, {"device", "Flood"}}, at);
    flooder->send(approve(), at);
    return flooder;
  };
  const auto told = [&](const std::string& start) {
    return test_support::wait_until(
        [&] {
          tick();
          return last_notice(*phone).starts_with(start);
        },
        60s, 10ms);
  };

  // Far ahead: nothing of it is kept, and the device is told of its clock.
  auto far = flood(std::nullopt, 270'000);
  EXPECT_TRUE(told("Not acted on: this device's clock is 4 min")) << last_notice(*phone);
  EXPECT_TRUE(rig.typed_items().empty());
  EXPECT_EQ(answer_to(approve()), "Approved Builder");
  EXPECT_EQ(rig.typed_items().size(), 1u);

  // Within the minute ahead the desktop takes, under a name of its own: the
  // flood's own frames meet the floor that follows, stamps before it from
  // the others do not.
  auto near = flood("flooder", 50'000);
  EXPECT_TRUE(told("Not acted on: the desktop took more messages in the last minutes")) << last_notice(*phone);
  EXPECT_TRUE(rig.typed_items().empty());
  EXPECT_EQ(answer_to(approve(tester)), "Approved Tester");
  const std::string question = asks(builder);
  ASSERT_TRUE(shown(question));
  const size_t before = named->of_type("notice").size();
  named->send({{"type", "deny"}, {"item", item()}, {"prompt", question}});
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        tick();
        return named->of_type("notice").size() > before;
      },
      60s, 10ms));
  EXPECT_EQ(last_notice(*named), "Denied Builder");
  EXPECT_EQ(rig.typed_items().size(), 2u);
}

}  // namespace
}  // namespace korvale_desktop::cloud::companion
