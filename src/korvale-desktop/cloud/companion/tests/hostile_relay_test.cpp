// A relay that drops, delays, holds or sends frames again, and a phone whose
// clock is off: none of them gets a phone's tap typed into a question the
// phone was never shown. Two agents ask a new "Overwrite config-N.toml?
// (y/n)" after each answer; the phone is written from the protocol alone and
// answers naming the item its last state showed, as a phone built from the
// protocol does.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "korvale-desktop/cloud/companion/testing/phone_canvas.h"

namespace korvale_desktop::cloud::companion {
namespace {

namespace attention = host_wire::attention;
using namespace std::chrono_literals;
using companion_wire::Role;

const std::string kOther = "Not answered: Builder now asks something else: ";

class HostileRelay : public testing::PhoneCanvas {
 protected:
  model::NodeId tester = add_agent("Tester", 600, 8);
  int asked = 0;

  // The agent asks its next question, "q<n>", worded "config-<n>" unless
  // the wording is given (an agent may ask the same words again).
  std::string asks(model::NodeId node, std::optional<int> config = std::nullopt) {
    ++asked;
    const std::string id = fmt::format("q{}", asked);
    rig.status(node, attention::State::NeedsApproval, static_cast<uint64_t>(asked),
               fmt::format("Overwrite config-{}.toml? (y/n)", config.value_or(asked)), attention::Source::Hook, id);
    return id;
  }
  // The notices the desktop handed the relay, whoever they reached.
  std::vector<std::string> notices_sent() const {
    std::vector<std::string> out;
    for (const std::string& data : world.relay.forwarded()) {
      const auto envelope = pairing.open(Role::desktop, data);
      if (!envelope) continue;  // a device's
      if (const auto* notice = envelope->message.get_if<companion_wire::Message::Notice>()) out.push_back(notice->text);
    }
    return out;
  }
  // Sends `message` from the phone and ticks until the desktop answered it,
  // whether or not the relay carries the answer; its words.
  std::string desktop_answer(const nlohmann::json& message, std::optional<uint64_t> at_ms = std::nullopt) {
    const size_t before = notices_sent().size();
    phone->send(message, at_ms);
    return answer_after(before);
  }
  std::string answer_after(size_t before) {
    EXPECT_TRUE(test_support::wait_until(
        [&] {
          tick();
          return notices_sent().size() > before;
        },
        60s, 10ms));
    const auto sent = notices_sent();
    return sent.size() > before ? sent[before] : std::string();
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
  // The state frames the desktop sent so far, oldest first.
  std::vector<std::string> states_sent() const {
    std::vector<std::string> out;
    for (const std::string& data : world.relay.forwarded()) {
      const auto envelope = pairing.open(Role::desktop, data);
      if (envelope && envelope->message.get_if<companion_wire::Message::State>() != nullptr) out.push_back(data);
    }
    return out;
  }
};

// The phone shows Builder's question and approves it; from then on the relay
// passes nothing of the desktop's on to it, in the second run sending it the
// state it showed again and again. The user, seeing nothing change, taps
// again and again: the question the phone showed is answered once, and
// nothing is typed into the ones that came after it.
class SwallowingRelay : public HostileRelay, public ::testing::WithParamInterface<bool> {};

TEST_P(SwallowingRelay, RepeatedTapsAnswerOnlyTheQuestionThePhoneShowed) {
  const bool resend = GetParam();
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(shown(asks(tester), tester));
  ASSERT_TRUE(shown(asks(builder)));
  const std::string old_state = states_sent().back();
  world.relay.drop_to(Role::companion, true);
  const auto tap = approve();

  EXPECT_EQ(desktop_answer(tap), "Approved Builder");
  auto typed = rig.typed_items();
  ASSERT_EQ(typed.size(), 1u);
  EXPECT_EQ(typed[0].bytes, "y\r");
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // Builder, answered, asks its next question.
    asks(builder);
    if (resend) world.relay.inject(old_state, Role::companion);
    const std::string said = desktop_answer(tap);
    EXPECT_TRUE(said.starts_with("That question was already answered; Builder now asks ")) << said;
    EXPECT_NE(said.find(fmt::format("config-{}.toml", asked)), std::string::npos) << said;
    EXPECT_TRUE(rig.typed_items().empty()) << "a tap was typed into a question the phone never showed";
  }
  EXPECT_EQ(rig.audited, std::vector<std::string>{"companion_answered"});

  // The relay carries again: shown the new question, the phone answers it.
  world.relay.drop_to(Role::companion, false);
  phone->send({{"type", "hello"}, {"device", "Phone"}});
  ASSERT_TRUE(shown(fmt::format("q{}", asked)));
  EXPECT_EQ(desktop_answer(approve()), "Approved Builder");
  EXPECT_EQ(rig.typed_items().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(HostileRelay, SwallowingRelay, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "ResendingTheOldState" : "Silent"; });

// Every frame reaches the other end 3 s late, both ways: the phone's tap on
// the question it still shows answers nothing once the next went out, and
// its tap once it is shown the next answers that.
TEST_F(HostileRelay, EveryFrameLateAnswersOnlyWhatThePhoneSaw) {
  ASSERT_NO_FATAL_FAILURE(start());
  world.relay.delay(3s);
  ASSERT_TRUE(shown(asks(builder)));
  const size_t before = world.relay.sent_by(Role::desktop);
  const std::string next = asks(builder);
  ASSERT_TRUE(desktop_sent(before));
  ASSERT_NE(showing(*phone, builder), next);
  EXPECT_TRUE(desktop_answer(approve()).starts_with(kOther));
  EXPECT_TRUE(rig.typed_items().empty());
  ASSERT_TRUE(shown(next));
  EXPECT_EQ(desktop_answer(approve()), "Approved Builder");
  EXPECT_EQ(rig.typed_items().size(), 1u);
}

// The phone's clock runs 30 s ahead, 3 s ahead or 4 s behind. The relay
// holds its tap while the next question goes out and the phone is shown it:
// the tap, whatever its stamp, answers nothing. Its next tap, on the new
// question, answers it at once.
class PhoneClock : public HostileRelay, public ::testing::WithParamInterface<int64_t> {};

TEST_P(PhoneClock, DecidesNothing) {
  const auto stamp = [&] { return static_cast<uint64_t>(static_cast<int64_t>(wall_ms()) + GetParam()); };
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(shown(asks(builder)));
  world.relay.hold_from(Role::companion);
  const size_t before = notices_sent().size();
  phone->send(approve(), stamp());
  ASSERT_TRUE(test_support::wait_until([&] { return world.relay.held() == 1; }));
  const std::string next = asks(builder);
  ASSERT_TRUE(shown(next));
  world.relay.release();
  EXPECT_TRUE(answer_after(before).starts_with(kOther));
  EXPECT_TRUE(rig.typed_items().empty());
  EXPECT_EQ(desktop_answer(approve(), stamp()), "Approved Builder");
  EXPECT_EQ(rig.typed_items().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(HostileRelay, PhoneClock, ::testing::Values(30'000, 3'000, -4'000), [](const auto& info) {
  return fmt::format("{}{}s", info.param < 0 ? "Behind" : "Ahead", std::abs(info.param) / 1000);
});

// A phone whose clock runs far ahead has every tap refused: it is told so
// each time, however soon after the last, so that its user never wonders
// whether a tap did anything.
TEST_F(HostileRelay, EveryTapRefusedIsTold) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(shown(asks(builder)));
  world.pinned = std::chrono::steady_clock::now();  // all within a moment
  const uint64_t ahead = wall_ms() + 10 * 60'000;
  for (uint64_t tap = 0; tap < 3; ++tap) {
    EXPECT_TRUE(desktop_answer(approve(), ahead + tap).starts_with("Not acted on: this device's clock is ")) << tap;
  }
  EXPECT_TRUE(rig.typed_items().empty());
}

// A relay holds the phone's tap until the question it answered was answered
// at the desk and the agent asked the very same words again: the tap names
// the first question, and the second, however alike, is not answered by it.
TEST_F(HostileRelay, ATapHeldUntilTheAgentAsksTheSameWordsAgainAnswersNothing) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(shown(asks(builder, 1)));
  world.relay.hold_from(Role::companion);
  const size_t before = notices_sent().size();
  phone->send(approve());
  ASSERT_TRUE(test_support::wait_until([&] { return world.relay.held() == 1; }));
  rig.status(builder, attention::State::Running, 50);
  const std::string again = asks(builder, 1);
  ASSERT_TRUE(shown(again));
  world.relay.release();
  EXPECT_EQ(answer_after(before), "Not answered: Builder asked that question again; answer it again");
  EXPECT_TRUE(rig.typed_items().empty());
}

// A relay that holds no secret can still say devices come and go, and send
// a frame it caught again and again. While the desktop's clock stands
// still, all of it makes at most one state and one notice; once a state's
// span has passed, the full state a device's coming asked for goes out,
// once, and once a notice's span has passed, the next repeat is told, once.
TEST_F(HostileRelay, ARelayWithoutTheSecretGetsAFewStatesAndNoticesASecond) {
  ASSERT_NO_FATAL_FAILURE(start());
  for (int k = 0; k < 6; ++k) {
    const auto agent = add_agent(fmt::format("Agent {}", k), 1000 + 300.0f * static_cast<float>(k), 20 + k);
    rig.status(agent, attention::State::NeedsApproval, 1, "Allow it? (y/n)", attention::Source::Hook, "waits");
  }
  ASSERT_TRUE(shown(asks(builder)));
  EXPECT_EQ(desktop_answer(approve()), "Approved Builder");
  ASSERT_EQ(rig.typed_items().size(), 1u);
  const std::string caught = phone->frames_sent().back();
  ASSERT_TRUE(shown(asks(builder)));
  const auto devices = [&] {
    std::lock_guard lock(shared->mutex);
    return shared->value.live(pairing.channel())->meta.devices;
  };
  // Everything the relay sent before it has been taken in once the phone's
  // hello behind it, on the same connection, has.
  const auto taken_in_behind = [&](const std::string& marker) {
    phone->send({{"type", "hello"}, {"device", marker}});
    return test_support::wait_until(
        [&] {
          tick();
          return !devices().empty() && devices().back() == marker;
        },
        60s, 10ms);
  };

  world.pinned = std::chrono::steady_clock::now();
  const size_t states = states_sent().size();
  const size_t notices = notices_sent().size();
  for (int k = 0; k < 300; ++k) {
    world.relay.announce(2, Role::desktop);
    world.relay.announce(1, Role::desktop);
    world.relay.inject(caught, Role::desktop);
    tick();
  }
  ASSERT_TRUE(taken_in_behind("first marker"));
  EXPECT_LE(states_sent().size(), states + 1);
  EXPECT_LE(notices_sent().size(), notices + 1);
  EXPECT_TRUE(rig.typed_items().empty());

  const size_t held = states_sent().size();
  *world.pinned += kStateEvery;
  ASSERT_TRUE(desktop_sent(world.relay.sent_by(Role::desktop)));
  for (int k = 0; k < 20; ++k) tick();
  EXPECT_EQ(states_sent().size(), held + 1);

  const size_t told = notices_sent().size();
  *world.pinned += kRefusalToldEvery;
  for (int k = 0; k < 20; ++k) world.relay.inject(caught, Role::desktop);
  ASSERT_TRUE(taken_in_behind("second marker"));
  // The notice goes out on the relay session's thread, which the hello
  // behind the frames does not wait for.
  EXPECT_TRUE(test_support::wait_until(
      [&] {
        tick();
        return notices_sent().size() > told;
      },
      60s, 10ms));
  EXPECT_EQ(notices_sent().size(), told + 1) << ::testing::PrintToString(notices_sent());
  EXPECT_EQ(notices_sent().back(), "Not acted on: the desktop had already taken this very message, which came again");
  EXPECT_TRUE(rig.typed_items().empty());
}

}  // namespace
}  // namespace korvale_desktop::cloud::companion
