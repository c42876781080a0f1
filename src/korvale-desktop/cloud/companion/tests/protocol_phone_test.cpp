// A phone written from the companion protocol alone (tests/companion's
// ProtocolPhone: its own WebSocket, sealing and JSON) against the desktop's
// companion and a canvas: it approves and denies naming only the item, as
// the protocol's base form does; a flood of its frames keeps the replay
// window and companion.json bounded; and an answer the desktop cannot act
// on because its replay window cannot be saved is told to it and to the
// desk.
#include <gtest/gtest.h>

#include <thread>
#include <tuple>

#include "companion_client/seal.h"
#include "korvale-desktop/cloud/companion/testing/phone_canvas.h"
#include "small_disk.h"

namespace korvale_desktop::cloud::companion {
namespace {

namespace attention = host_wire::attention;
using namespace std::chrono_literals;
using nlohmann::json;

class ProtocolPhoneCanvas : public testing::PhoneCanvas {};

TEST_F(ProtocolPhoneCanvas, AnAnswerThatNamesOnlyTheItemAnswersTheQuestionThePhoneWasShown) {
  ASSERT_NO_FATAL_FAILURE(start());
  rig.status(builder, attention::State::NeedsApproval, 10, "Allow edit? (y/n)");
  ASSERT_TRUE(shown("q10"));
  EXPECT_EQ(shown_item(*phone, builder), peer(builder) + "#q10");
  EXPECT_EQ(answer_to(approve()), "Approved Builder");
  auto typed = rig.typed_items();
  ASSERT_EQ(typed.size(), 1u);
  EXPECT_EQ(typed[0].bytes, "y\r");
  EXPECT_EQ(rig.view->notice().text(), "From your companion: Approved Builder");
  EXPECT_EQ(rig.audited, std::vector<std::string>{"companion_answered"});
  // The same press again, before the host has moved on: typed once.
  EXPECT_EQ(answer_to(approve()), "That question was already answered");
  EXPECT_TRUE(rig.typed_items().empty());
}

// Each question has an item of its own, so an answer answers the one its
// device showed or nothing, however late it comes; and the first answer to
// a question just shown goes through, as does every other.
TEST_F(ProtocolPhoneCanvas, AnItemOnlyAnswerAnswersTheQuestionItsItemNamesOrNothing) {
  ASSERT_NO_FATAL_FAILURE(start());
  rig.status(builder, attention::State::NeedsApproval, 10, "Allow edit? (y/n)", attention::Source::Hook, "first");
  ASSERT_TRUE(shown("first"));
  // Answered in its terminal, and the next question came before the
  // phone's answer to the first was taken in.
  phone->send(approve());
  ASSERT_TRUE(answers_arrived(1));
  rig.status(builder, attention::State::Running, 11);
  rig.status(builder, attention::State::NeedsApproval, 12, "Delete all? (y/n)", attention::Source::Hook, "second");
  const std::string changed =
      "Not answered: Builder now asks something else: \"needs approval: Delete all? (y/n)\"; answer that one if you "
      "mean it";
  EXPECT_EQ(next_notice(0), changed);
  EXPECT_EQ(rig.view->notice().text(), "From your companion: " + changed);
  EXPECT_TRUE(rig.typed_items().empty());

  // Every question after is answered by the first tap once it is shown.
  for (const auto& [since, question, yes] :
       {std::tuple{13, "third", false}, {14, "fourth", true}, {15, "fifth", false}, {16, "sixth", true}}) {
    SCOPED_TRACE(question);
    rig.status(builder, attention::State::NeedsApproval, since, std::string(question) + "? (y/n)",
               attention::Source::Hook, question);
    ASSERT_TRUE(shown(question));
    EXPECT_EQ(answer_to(yes ? approve() : deny()), yes ? "Approved Builder" : "Denied Builder");
    const auto typed = rig.typed_items();
    ASSERT_EQ(typed.size(), 1u);
    EXPECT_EQ(typed[0].bytes, yes ? "y\r" : "n\r");
  }
  // A state goes out only when its text changed: an answer sends none again.
  const auto states = phone->of_type("state");
  for (size_t k = 1; k < states.size(); ++k) EXPECT_NE(states[k].dump(), states[k - 1].dump()) << k;

  // Nothing waits there any more.
  rig.status(builder, attention::State::Running, 17);
  ASSERT_TRUE(test_support::wait_until([&] {
    tick();
    return !showing(*phone, builder).has_value() && !phone->of_type("state").empty();
  }));
  EXPECT_EQ(answer_to({{"type", "approve"}, {"item", peer(builder) + "#sixth"}}), "That question was already answered");
  EXPECT_TRUE(rig.typed_items().empty());
}

// A device that kept a state from before items named their question (the
// bare peer id) is told to answer again, and its answer types nothing; the
// question's id echoed beside the bare peer id still answers that question.
TEST_F(ProtocolPhoneCanvas, AnAnswerNamingOnlyTheTerminalTypesNothingAndSaysToAnswerAgain) {
  ASSERT_NO_FATAL_FAILURE(start());
  rig.status(builder, attention::State::NeedsApproval, 10, "Allow edit? (y/n)");
  ASSERT_TRUE(shown("q10"));
  EXPECT_EQ(answer_to({{"type", "approve"}, {"item", peer(builder)}}),
            "Not answered: your device's view did not say which of Builder's questions it showed. It now asks "
            "\"needs approval: Allow edit? (y/n)\"; answer again to answer that");
  EXPECT_TRUE(rig.typed_items().empty());
  EXPECT_EQ(answer_to({{"type", "deny"}, {"item", peer(builder)}, {"prompt", "q9"}}),
            "Not answered: no question of Builder's by that name is known here; Builder now asks \"needs approval: "
            "Allow edit? (y/n)\"");
  EXPECT_EQ(answer_to({{"type", "deny"}, {"item", peer(builder)}, {"prompt", "q10"}}), "Denied Builder");
  EXPECT_EQ(rig.typed_items().size(), 1u);
  EXPECT_EQ(answer_to({{"type", "deny"}, {"item", "nobody:here:1#q10"}}),
            "Not answered: nothing of that name waits on the open canvas");
}

// The desktop starts again while the agent asks: the phone's first answer
// after it, to the question it still shows, is typed.
TEST_F(ProtocolPhoneCanvas, TheFirstAnswerAfterTheDesktopStartsAgainIsTaken) {
  ASSERT_NO_FATAL_FAILURE(start());
  rig.status(builder, attention::State::NeedsApproval, 10, "Allow edit? (y/n)");
  ASSERT_TRUE(shown("q10"));
  const auto before = approve();
  ASSERT_NO_FATAL_FAILURE(start_companion());
  ASSERT_TRUE(test_support::wait_until([&] {
    tick();
    return testing::peers_of(*shared, pairing.channel()) > 0;
  }));
  EXPECT_EQ(answer_to(before), "Approved Builder");
  EXPECT_EQ(rig.typed_items().size(), 1u);
}

// The names the pairing's devices gave.
std::vector<std::string> devices_of(Shared& shared, const std::string& id) {
  std::lock_guard lock(shared.mutex);
  const Live* live = shared.value.live(id);
  return live ? live->meta.devices : std::vector<std::string>{};
}

// A paired phone floods the desktop: envelopes with ids of 60 KB are refused
// whole, and a flood of ordinary hellos fills only what the window keeps of
// their class: past it hellos are refused, while the phone's answers and
// prompts still go through. The window and the file stay within their
// bounds, and a frame taken is refused when it comes again.
TEST_F(ProtocolPhoneCanvas, AFloodOfEnvelopesKeepsTheReplayWindowAndTheFileBounded) {
  using companion_client::seal::kMaxEntries;
  using companion_client::seal::ReplayClass;
  ASSERT_NO_FATAL_FAILURE(start());
  for (int k = 0; k < 50; ++k) {
    phone->send({{"type", "hello"}, {"device", "Long"}}, std::nullopt, std::string(60'000, 'a' + k % 26));
  }
  phone->send({{"type", "hello"}, {"device", "Short"}});
  ASSERT_TRUE(testing::tick_until(shared, {}, [&] { return devices_of(*shared, pairing.channel()).size() == 1; }));
  EXPECT_EQ(devices_of(*shared, pairing.channel()), std::vector<std::string>{"Short"});

  // An approval first, then more hellos than the window keeps of them, a
  // hello that comes past them, a prompt and a denial.
  phone->send({{"type", "approve"}, {"item", "S:1"}});
  for (size_t k = 0; k < kMaxEntries * 2; ++k) phone->send({{"type", "hello"}, {"device", "Short"}});
  phone->send({{"type", "hello"}, {"device", "Last"}});
  phone->send({{"type", "prompt"}, {"agent", "S:1"}, {"text", "go on"}});
  phone->send({{"type", "deny"}, {"item", "S:1"}});
  std::vector<Command> commands;
  const auto acted = [&] {
    std::vector<companion_wire::Message> out;
    for (const Command& command : commands) {
      if (command.message) out.push_back(*command.message);
    }
    return out;
  };
  const auto told = [&] {
    std::vector<std::string> out;
    for (const Command& command : commands) {
      if (!command.message) out.push_back(command.message.error().text);
    }
    return out;
  };
  ASSERT_TRUE(testing::tick_until(
      shared, {}, [&] { return acted().size() == 3; }, &commands));
  EXPECT_TRUE(acted()[1].get_if<companion_wire::Message::Prompt>() != nullptr);
  // "Last" came while the hellos' class was full, and the phone is told of
  // the flood once: a phone that gives no name shares its bounds with every
  // other such device of the pairing.
  EXPECT_EQ(devices_of(*shared, pairing.channel()), std::vector<std::string>{"Short"});
  ASSERT_EQ(told().size(), 1u);
  EXPECT_EQ(told().front(),
            "Not acted on: the devices of this pairing that give no name sent more messages in ten minutes than the "
            "desktop keeps track of; approvals, denials and prompts still go through");

  // The approval comes again, from a relay that kept it: refused, the
  // window having kept it through the flood.
  commands.clear();
  phone->send_raw(json{{"op", "send"}, {"data", phone->frames_sent()[51]}}.dump());
  phone->send({{"type", "deny"}, {"item", "S:2"}});
  ASSERT_TRUE(testing::tick_until(
      shared, {}, [&] { return acted().size() == 1; }, &commands));
  EXPECT_EQ(acted()[0], companion_wire::Message(companion_wire::Message::Deny{"S:2", std::nullopt}));
  EXPECT_EQ(told(),
            std::vector<std::string>{"Not acted on: the desktop had already taken this very message, which came again"})
      << "a frame accepted before was handed on again";

  save_at_exit(*shared);
  const auto kept = load_pairings(world.data).pairings;
  ASSERT_EQ(kept.size(), 1u);
  auto window = companion_client::seal::Replay::from_text(kept[0].replay);
  ASSERT_TRUE(window) << window.error().text();
  EXPECT_EQ(window->held(ReplayClass::Rest), kMaxEntries);
  EXPECT_EQ(window->held(ReplayClass::Answer), 3u);
  EXPECT_EQ(window->held(ReplayClass::Prompt), 1u);
  // Ids of 36 bytes and their stamps: about 70 bytes an entry, written as
  // a string inside the file.
  EXPECT_LT(std::filesystem::file_size(world.data / "companion.json"), (kMaxEntries + 4) * 120);
}

// A phone written from the protocol prompts the agent of the needs-you item
// it shows, naming the item: the item names the agent's question, and the
// prompt reaches that question's agent.
TEST_F(ProtocolPhoneCanvas, APromptNamingANeedsYouItemReachesItsAgent) {
  ASSERT_NO_FATAL_FAILURE(start());
  {
    std::lock_guard lock(shared->mutex);
    shared->value.live(pairing.channel())->meta.allow_prompts = true;
  }
  rig.status(builder, attention::State::NeedsInput, 10, "What next?", attention::Source::Hook, "q1");
  ASSERT_TRUE(shown("q1"));
  const std::string item = shown_item(*phone, builder).value_or("");
  ASSERT_EQ(item, peer(builder) + "#q1");
  EXPECT_EQ(answer_to({{"type", "prompt"}, {"agent", item}, {"text", "go on"}}), "Sent to Builder");
  auto typed = rig.typed_items();
  ASSERT_EQ(typed.size(), 1u);
  EXPECT_EQ(typed[0].bytes, "go on\r");
  // An item of a terminal not on the canvas reaches nobody.
  EXPECT_EQ(answer_to({{"type", "prompt"}, {"agent", peer(builder) + "7#q1"}, {"text", "go on"}}),
            "That agent is not on the open canvas");
  EXPECT_TRUE(rig.typed_items().empty());
}

// The companion's data folder on a small disk of its own, filled, or made
// read-only: the phone's answer is not acted on, and both the phone and the
// desk's status line say so; once the disk can be written, it goes through.
TEST_F(ProtocolPhoneCanvas, AnAnswerNotActedOnBecauseItsWindowCannotBeSavedIsToldToThePhoneAndTheDesk) {
  if (auto why = e2e_disk::SmallDisk::unavailable(); !why.empty()) GTEST_SKIP() << why;
  e2e_disk::SmallDisk disk(world.dir / "small");
  ASSERT_NO_FATAL_FAILURE(start(disk.inside()));
  rig.status(builder, attention::State::NeedsApproval, 10, "Allow edit? (y/n)");
  ASSERT_TRUE(shown("q10"));
  // An answer before, so the desk's line holds an earlier success.
  EXPECT_EQ(answer_to(deny()), "Denied Builder");
  ASSERT_EQ(rig.typed_items().size(), 1u);
  rig.status(builder, attention::State::NeedsApproval, 20, "Allow more? (y/n)");
  ASSERT_TRUE(shown("q20"));

  struct Case {
    std::string name;
    std::function<void()> spoil;
    std::function<void()> mend;
    std::string error;
  };
  const auto remount = [&](const std::string& how) {
    auto ran =
        sys::run({.program = e2e_disk::SmallDisk::kNsenter,
                  .args = {disk.launcher()[1], "--", "mount", "-o", "remount," + how, (world.dir / "small").string()}});
    ASSERT_TRUE(ran && ran->status.code == 0) << (ran ? ran->stderr_data : ran.error().text());
  };
  const std::vector<Case> cases = {
      {"full", [&] { ASSERT_TRUE(disk.fill()); }, [&] { disk.free(); }, "No space left on device"},
      {"read-only", [&] { remount("ro"); }, [&] { remount("rw"); }, "Read-only file system"},
  };
  uint64_t since = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(c.spoil());
    const std::string told = answer_to(approve());
    EXPECT_TRUE(told.starts_with("Not acted on: the desktop could not save companion.json (")) << told;
    EXPECT_NE(told.find(c.error), std::string::npos) << told;
    EXPECT_EQ(rig.view->notice().text(), "From your companion: " + told);
    EXPECT_TRUE(rig.typed_items().empty()) << "typed without a window that would refuse its replay";

    ASSERT_NO_FATAL_FAILURE(c.mend());
    EXPECT_EQ(answer_to(approve()), "Approved Builder");
    EXPECT_EQ(rig.typed_items().size(), 1u);
    since += 10;
    rig.status(builder, attention::State::NeedsApproval, since, "Again? (y/n)");
    ASSERT_TRUE(shown("q" + std::to_string(since)));
  }
}

}  // namespace
}  // namespace korvale_desktop::cloud::companion
