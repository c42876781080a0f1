#include "companion_client/seal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/base64/base64url.h"

namespace companion_client::seal {

void PrintTo(const ReplayEntry& e, std::ostream* os) {
  *os << "{" << e.id << ", " << e.at_ms << ", " << static_cast<int>(e.kind) << "}";
}
void PrintTo(const SealError& e, std::ostream* os) { *os << e.text(); }

namespace {

using companion_wire::Envelope;
using companion_wire::Message;
using companion_wire::Role;

const std::string kOpenFailed = "a frame could not be opened (not from this pairing, or changed on the way)";
const std::string kReplayed = "a frame was too old or already seen";
const std::string kNotACode = "that is not a pairing code";

Pairing fixed_pairing(uint8_t fill = 7) {
  std::array<uint8_t, kSecretSize> secret{};
  for (size_t k = 0; k < secret.size(); ++k) secret[k] = static_cast<uint8_t>(fill + k);
  return Pairing::from_secret(secret);
}

Envelope sample(std::string id = "5d0b7a52-3c1e-4f0a-8b2d-9e6f1a7c4b33", uint64_t at = 1'700'000'000'000) {
  return Envelope{std::move(id), at, Message::Prompt{"cv:2", "hello \"there\" ünïcode"}};
}

TEST(Pairing, CodeAndLinkRoundTrip) {
  const auto pairing = Pairing::generate();
  ASSERT_TRUE(pairing.has_value());
  const std::string link = pairing->link("https://companion.example/app");
  const std::string code = link.substr(link.find("#p=") + 3);
  EXPECT_EQ(code.size(), 43u);
  EXPECT_EQ(code, pairing->code());
  for (const std::string& text : {code, link, link + "&v=2&x=y", code + " and more words", "\t\n" + code + "\r\n\t",
                                  "https://x.example/?top=1#p=" + code, link + " "}) {
    const auto back = Pairing::from_code(text);
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_EQ(*back, *pairing) << text;
    EXPECT_EQ(back->channel(), pairing->channel());
  }
}

TEST(Pairing, RefusesWhatIsNotACode) {
  const std::string code = fixed_pairing().code();
  std::string dirty_tail = code;
  dirty_tail.back() = static_cast<char>(dirty_tail.back() + 1);  // a bit beyond the data
  const std::vector<std::string> texts = {
      "",
      code + "=",
      code.substr(0, 20) + "+" + code.substr(21),
      code.substr(0, 20) + "/" + code.substr(21),
      dirty_tail,
      base64::encode_url(std::string(31, 'a')),
      base64::encode_url(std::string(33, 'a')),
      "p=",
      code.substr(1),
  };
  for (const auto& text : texts) {
    const auto pairing = Pairing::from_code(text);
    ASSERT_FALSE(pairing.has_value()) << text;
    EXPECT_EQ(pairing.error().text(), kNotACode);
  }
}

TEST(Pairing, LinkHasOneSlashBeforeTheFragment) {
  const Pairing pairing = fixed_pairing();
  for (const std::string base : {"https://c.example", "https://c.example/", "https://c.example//"}) {
    EXPECT_EQ(pairing.link(base), "https://c.example/#p=" + pairing.code());
  }
}

TEST(Pairing, ChannelIsThirtyTwoLowerHexDigitsAndStable) {
  const Pairing pairing = fixed_pairing();
  const std::string channel = pairing.channel();
  EXPECT_EQ(channel.size(), 32u);
  EXPECT_EQ(channel.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(pairing.channel(), channel);
  EXPECT_NE(fixed_pairing(8).channel(), channel);
}

TEST(Seal, FramesOpenOnlyForTheirPairingAndDirection) {
  const Pairing pairing = fixed_pairing();
  const Envelope envelope = sample();
  for (const Role sender : {Role::desktop, Role::companion}) {
    const auto frame = pairing.seal(sender, envelope);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(pairing.open(sender, *frame), envelope);
    EXPECT_EQ(pairing.open(companion_wire::peer_of(sender), *frame).error().text(), kOpenFailed);
    EXPECT_EQ(fixed_pairing(9).open(sender, *frame).error().text(), kOpenFailed);
    EXPECT_EQ(pairing.open(sender, " \n" + *frame + "\r\n\t"), envelope);
  }
}

TEST(Seal, EveryFrameHasANonceOfItsOwn) {
  const Pairing pairing = fixed_pairing();
  EXPECT_NE(*pairing.seal(Role::desktop, sample()), *pairing.seal(Role::desktop, sample()));
  const Nonce nonce{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const std::string once = pairing.seal_with_nonce(Role::desktop, sample(), nonce);
  EXPECT_EQ(pairing.seal_with_nonce(Role::desktop, sample(), nonce), once);
  const auto raw = base64::decode_url(once);
  ASSERT_TRUE(raw.has_value());
  EXPECT_EQ(raw->substr(0, 12), std::string("\1\2\3\4\5\6\7\10\11\12\13\14"));
  EXPECT_EQ(raw->size(), 28 + companion_wire::write_envelope(sample()).size());
}

TEST(Seal, AnyChangeOnTheWayIsRefused) {
  const Pairing pairing = fixed_pairing();
  const std::string frame = *pairing.seal(Role::companion, sample());
  std::vector<std::string> changed = {frame.substr(0, frame.size() - 1),
                                      frame.substr(0, frame.size() - 4),
                                      frame + "A",
                                      frame + "AAAA",
                                      frame.substr(4),
                                      "",
                                      "AAAA"};
  for (size_t k = 0; k < frame.size(); ++k) {
    std::string one = frame;
    one[k] = one[k] == 'A' ? 'B' : 'A';
    changed.push_back(one);
  }
  // 27 bytes: one short of a nonce and a tag.
  changed.push_back(base64::encode_url(std::string(27, 'x')));
  for (const auto& text : changed) {
    const auto opened = pairing.open(Role::companion, text);
    ASSERT_FALSE(opened.has_value()) << text;
    EXPECT_EQ(opened.error().text(), kOpenFailed);
  }
}

// A companion's own sealing of any plaintext, to check what the opener
// accepts after the envelope.
std::string seal_plain(const Pairing& pairing, Role sender, const std::string& plain) {
  const std::string nonce(12, '\x42');
  const std::string aad = pairing.channel() + (sender == Role::desktop ? 'D' : 'C');
  return base64::encode_url(nonce + pairing.cipher().seal(nonce, aad, plain));
}

TEST(Seal, ThePlaintextMustBeOneEnvelope) {
  const Pairing pairing = fixed_pairing();
  const std::string json = companion_wire::write_envelope(sample());
  EXPECT_EQ(pairing.open(Role::companion, seal_plain(pairing, Role::companion, json)), sample());
  EXPECT_EQ(pairing.open(Role::companion, seal_plain(pairing, Role::companion, json + " \t\r\n")), sample());
  for (const std::string& bad : {json + "x", json + "\xc2\xa0", json + json, std::string("{}"), std::string()}) {
    EXPECT_EQ(pairing.open(Role::companion, seal_plain(pairing, Role::companion, bad)).error().text(), kOpenFailed);
  }
  // The role byte is part of what is authenticated.
  EXPECT_FALSE(pairing.open(Role::desktop, seal_plain(pairing, Role::companion, json)).has_value());
}

constexpr uint64_t kNow = 1'700'000'000'000;

Envelope from(std::string id, uint64_t at, Message message, std::optional<std::string> sender = std::nullopt) {
  return Envelope{std::move(id), at, std::move(message), std::move(sender)};
}
Message hello() { return Message::Hello{"Phone"}; }
Message approve() { return Message::Approve{"cv:2", "q1"}; }
Message deny() { return Message::Deny{"cv:2", "q1"}; }
Message prompt() { return Message::Prompt{"cv:2", "go on"}; }

constexpr std::array kClasses = {ReplayClass::Answer, ReplayClass::Prompt, ReplayClass::Rest, ReplayClass::Push};

// Five minutes back, as a frame may be held on the way; one minute ahead, as
// no sound clock is further off, and an entry stamped far ahead would be
// held for as long.
TEST(Replay, ClockWindowIsFiveMinutesBackAndOneAhead) {
  const uint64_t now = kNow;
  const std::string stale = "a frame was stamped more than five minutes before this clock";
  const std::string ahead = "a frame was stamped more than a minute ahead of this clock";
  struct Case {
    uint64_t at;
    std::string refused;  // empty: accepted
  };
  const std::vector<Case> cases = {{now - 300'000, ""},   {now + 60'000, ""},     {now - 300'001, stale},
                                   {now + 60'001, ahead}, {now + 270'000, ahead}, {now, ""}};
  for (size_t k = 0; k < cases.size(); ++k) {
    Replay replay;
    const auto result = replay.check(sample("id-" + std::to_string(k), cases[k].at), now);
    EXPECT_EQ(result.has_value(), cases[k].refused.empty()) << k;
    if (!result) {
      EXPECT_EQ(result.error().text(), cases[k].refused) << k;
    }
    EXPECT_EQ(replay.size(), cases[k].refused.empty() ? 1u : 0u) << "a refused stamp leaves the window as it was";
  }
}

TEST(Replay, AnIdIsRefusedWhileItIsHeld) {
  const uint64_t now = kNow;
  Replay replay;
  ASSERT_TRUE(replay.check(sample("Abc", now), now).has_value());
  EXPECT_EQ(replay.check(sample("Abc", now + 1000), now + 1000).error().text(), kReplayed);
  EXPECT_TRUE(replay.check(sample("abc", now), now).has_value()) << "ids differ in letter case";
  // Whatever the clock window still lets through is still remembered.
  EXPECT_FALSE(replay.check(sample("Abc", now), now + 300'000).has_value());
  // One window for the pairing: another name, or none, is no other envelope.
  EXPECT_EQ(replay.check(from("Abc", now, hello(), "tablet"), now).error().text(), kReplayed);
}

// Entries leave when their stamp is ten minutes old, in stamp order, however
// they arrived; nothing else lets one go.
TEST(Replay, EntriesExpireByTheirStampAfterTenMinutes) {
  const uint64_t t = kNow;
  Replay replay;
  ASSERT_TRUE(replay.check(sample("young", t + 50'000), t).has_value());
  ASSERT_TRUE(replay.check(sample("elder", t - 250'000), t).has_value());
  // Ten minutes after elder's stamp, exactly, it is still held.
  ASSERT_TRUE(replay.check(sample("next", t + 340'000), t + 350'000).has_value());
  EXPECT_EQ(replay.size(), 3u);
  // A millisecond later it goes, though it came after young; elder's own
  // frame is refused by the clock window all the same.
  ASSERT_TRUE(replay.check(sample("last", t + 340'000), t + 350'001).has_value());
  EXPECT_EQ(replay.entries(), (std::vector<ReplayEntry>{{"young", t + 50'000, ReplayClass::Prompt},
                                                        {"last", t + 340'000, ReplayClass::Prompt},
                                                        {"next", t + 340'000, ReplayClass::Prompt}}));
  EXPECT_EQ(replay.check(sample("elder", t - 250'000), t + 350'001).error(), SealError::stale());
  EXPECT_EQ(replay.check(sample("young", t + 340'000), t + 350'001).error(), SealError::replayed());
}

TEST(Replay, SealedFramesReplayedAreRefused) {
  // The whole road a receiver takes: open, then the window.
  const Pairing pairing = fixed_pairing();
  const uint64_t now = kNow;
  const std::string frame = *pairing.seal(Role::companion, sample("once", now));
  Replay replay;
  auto first = pairing.open(Role::companion, frame);
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(replay.check(*first, now + 10).has_value());
  auto again = pairing.open(Role::companion, frame);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(replay.check(*again, now + 20).error().text(), kReplayed);
}

TEST(Replay, AWindowReadBackAfterARestartStillRefusesWhatItHeld) {
  const uint64_t now = kNow;
  Replay before;
  ASSERT_TRUE(before.check(from("first", now - 200'000, hello()), now).has_value());
  ASSERT_TRUE(before.check(from("second", now, approve()), now).has_value());
  ASSERT_TRUE(before.check(from("third", now - 100, prompt()), now).has_value());
  const std::string kept = before.to_text();
  // The form older builds read: they skip "class".
  EXPECT_EQ(kept, R"({"floor_ms":0,"entries":[{"id":"first","at_ms":1699999800000},)"
                  R"({"id":"third","at_ms":1699999999900,"class":"prompt"},)"
                  R"({"id":"second","at_ms":1700000000000,"class":"answer"}]})");

  auto after = Replay::from_text(kept);
  ASSERT_TRUE(after.has_value()) << after.error().text();
  EXPECT_EQ(*after, before);
  EXPECT_EQ(after->held(ReplayClass::Answer), 1u);
  // A minute later, in a new run: all are still refused, a new id is not.
  const uint64_t later = now + 60'000;
  EXPECT_EQ(after->check(from("first", now - 200'000, hello()), later).error().text(), kReplayed);
  EXPECT_EQ(after->check(from("second", now, approve()), later).error().text(), kReplayed);
  EXPECT_EQ(after->check(from("third", now - 100, prompt()), later).error().text(), kReplayed);
  EXPECT_TRUE(after->check(sample("fourth", later), later).has_value());
  // What a fresh window would have let through again.
  EXPECT_TRUE(Replay().check(from("second", now, approve()), later).has_value());

  EXPECT_EQ(Replay().to_text(), R"({"floor_ms":0,"entries":[]})");
  EXPECT_EQ(Replay::from_text("[]").value(), Replay());
}

// Every form a build kept reads as the one window of the pairing: the bare
// array, the window with its floor, and the windows of each sender, all
// merged in stamp order. Floors are gone: a new frame stamped before one is
// taken. An id kept twice is held once, under its later stamp.
TEST(Replay, EveryOlderKeptFormReadsAndRefusesWhatItHeld) {
  const uint64_t t = kNow;
  struct Case {
    std::string name;
    std::string text;
    std::vector<ReplayEntry> held;
  };
  const auto rest = [](std::string id, uint64_t at) { return ReplayEntry{std::move(id), at, ReplayClass::Rest}; };
  const std::vector<Case> cases = {
      {"bare array",
       R"([{"id":"b","at_ms":1700000000001},{"id":"a","at_ms":1700000000000}])",
       {rest("a", t), rest("b", t + 1)}},
      {"with a floor",
       R"({"floor_ms":1700000000009,"entries":[{"id":"a","at_ms":1700000000010}]})",
       {rest("a", t + 10)}},
      {"senders",
       R"({"floor_ms":0,"entries":[{"id":"n","at_ms":1700000000002}],)"
       R"("senders":[{"sender":"phone","floor_ms":1700000000009,"entries":[{"id":"p","at_ms":1700000000001},)"
       R"({"id":"t","at_ms":1700000000005}]},)"
       R"({"sender":"tablet","floor_ms":0,"entries":[{"id":"t","at_ms":1700000000000}]}],"dropped_ms":1700000000009})",
       {rest("p", t + 1), rest("n", t + 2), rest("t", t + 5)}},
      {"senders only", R"({"floor_ms":0,"entries":[],"senders":[{"sender":"x","floor_ms":0,"entries":[]}]})", {}},
      {"this build's",
       R"({"floor_ms":0,"entries":[{"id":"a","at_ms":1700000000000,"class":"answer"},)"
       R"({"id":"p","at_ms":1700000000001,"class":"prompt"},{"id":"r","at_ms":1700000000002,"class":"rest"}]})",
       {{"a", t, ReplayClass::Answer}, {"p", t + 1, ReplayClass::Prompt}, rest("r", t + 2)}},
  };
  for (const Case& c : cases) {
    auto read = Replay::from_text(c.text);
    ASSERT_TRUE(read.has_value()) << c.name << ": " << read.error().text();
    EXPECT_EQ(read->entries(), c.held) << c.name;
    for (const ReplayEntry& e : c.held) {
      EXPECT_EQ(read->check(from(e.id, e.at_ms, hello(), "phone"), t + 60'000).error(), SealError::replayed())
          << c.name << " " << e.id;
    }
    EXPECT_TRUE(read->check(from("new", t, hello(), "tablet"), t + 60'000).has_value()) << c.name;
  }
}

TEST(Replay, AnIdOrSenderLongerThanAUuidNeedsIsRefusedAndLeavesNoTrace) {
  const uint64_t now = kNow;
  Replay replay;
  EXPECT_TRUE(replay.check(from(std::string(kMaxIdBytes, 'a'), now, hello(), std::string(kMaxIdBytes, 's')), now));
  for (const Envelope& e :
       {sample(std::string(kMaxIdBytes + 1, 'a'), now), from("b", now, hello(), std::string(kMaxIdBytes + 1, 's'))}) {
    const auto refused = replay.check(e, now);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text(), "a frame's id or sender was too long (over 64 bytes)");
  }
  EXPECT_EQ(replay.size(), 1u);
}

// Each kind counts against its class, and only its class.
TEST(Replay, EachKindCountsAgainstItsClass) {
  const std::vector<std::pair<Message, ReplayClass>> cases = {
      {approve(), ReplayClass::Answer},
      {Message::Deny{"cv:2", std::nullopt}, ReplayClass::Answer},
      {prompt(), ReplayClass::Prompt},
      {hello(), ReplayClass::Rest},
      {Message::PushSubscribe{"https://push.example/1", "k", "a"}, ReplayClass::Push},
      {Message::PushUnsubscribe{}, ReplayClass::Push},
      {Message::State{}, ReplayClass::Rest},
      {Message::Notice{"hi"}, ReplayClass::Rest},
  };
  for (const auto& [message, kind] : cases) {
    Replay replay;
    ASSERT_TRUE(replay.check(from("x", kNow, message), kNow));
    for (const ReplayClass c : kClasses) {
      EXPECT_EQ(replay.held(c), c == kind ? 1u : 0u) << companion_wire::write_message(message);
    }
  }
}

// A device of the pairing sends 1,100 hellos stamped 55 s ahead, inside the
// minute the clock window allows, and again every 45 s: under its own name,
// under none, under nine new names a round, or under the victim's name. The
// victim's approve, deny, prompt and push subscription, stamped by a right
// clock, are all taken each round, and so is its hello unless the flood
// poses as it (a device that gives another's name cannot be told from it);
// the hellos past their device's bound are refused, and the window holds no
// more than its bounds. (A device first heard after four other names shares
// the bounds of the names heard late.)
TEST(Replay, NoDeviceShutsAnotherOut) {
  const std::string victim = "victim-phone";
  struct Case {
    std::string name;
    std::function<std::optional<std::string>(int round, int k)> sender;
    size_t hellos;  // of the flood taken; 0: no more than the window's bounds
    bool posing;
  };
  const std::vector<Case> cases = {
      {"its own name", [](int, int) { return std::string("flooder"); }, kMaxEntries, false},
      {"no name", [](int, int) { return std::nullopt; }, kMaxEntries, false},
      {"nine new names a round", [](int round, int k) { return fmt::format("flood-{}-{}", round, k % 9); }, 0, false},
      {"the victim's name", [&](int, int) { return victim; }, kMaxEntries - 1, true},
  };
  const Message subscribe = Message::PushSubscribe{"https://push.example/v", "k", "a"};
  for (const Case& c : cases) {
    Replay replay;
    // The victim was heard before the flood, as a paired device is.
    ASSERT_TRUE(replay.check(from("v-first", kNow, hello(), victim), kNow));
    size_t taken = 0;
    size_t hellos = 0;
    size_t victim_hellos = 0;
    for (int round = 0; round < 4; ++round) {
      const uint64_t now = kNow + 45'000 * static_cast<uint64_t>(round);
      for (int k = 0; k < 1'100; ++k) {
        const auto fresh =
            replay.check(from(fmt::format("f-{}-{}", round, k), now + 55'000, hello(), c.sender(round, k)), now);
        if (fresh) {
          ++hellos;
        } else {
          ASSERT_EQ(fresh.error(), SealError::flood()) << c.name;
        }
      }
      for (const Message& m : {approve(), deny(), prompt(), subscribe}) {
        taken += replay.check(from(fmt::format("v-{}-{}", round, taken), now, m, victim), now + 10).has_value();
      }
      victim_hellos += replay.check(from(fmt::format("vh-{}", round), now, hello(), victim), now + 10).has_value();
    }
    EXPECT_EQ(taken, 16u) << c.name;
    EXPECT_EQ(victim_hellos, c.posing ? 0u : 4u) << c.name;
    if (c.hellos != 0) {
      EXPECT_EQ(hellos, c.hellos) << c.name;
    } else {
      EXPECT_LE(hellos, kMaxHeld) << c.name;
    }
    EXPECT_LE(replay.held(ReplayClass::Rest), kMaxHeld) << c.name;
  }
}

// A flood of prompts: past the bound later prompts are refused, answers and
// the rest still pass, and each prompt whose stamp turns ten minutes old
// makes room for one more.
TEST(Replay, APromptFloodRefusesOnlyPromptsAndOnlyUntilItsStampsExpire) {
  Replay replay;
  for (size_t k = 0; k < kMaxEntries; ++k) {
    ASSERT_TRUE(replay.check(from(fmt::format("p-{}", k), kNow + k, prompt()), kNow + k)) << k;
  }
  const uint64_t now = kNow + kMaxEntries;
  EXPECT_EQ(replay.check(from("p-more", now, prompt()), now).error(), SealError::flood());
  EXPECT_EQ(replay.check(from("p-more", now, prompt()), now).error(), SealError::flood()) << "nothing was recorded";
  EXPECT_TRUE(replay.check(from("a", now, approve()), now));
  EXPECT_TRUE(replay.check(from("d", now, deny()), now));
  EXPECT_TRUE(replay.check(from("h", now, hello()), now));
  // Another device, that names itself, prompts as before.
  EXPECT_TRUE(replay.check(from("p-tablet", now, prompt(), "tablet"), now));

  // Ten minutes and a millisecond after the first prompt's stamp, it alone
  // has gone.
  const uint64_t later = kNow + kRememberMs + 1;
  EXPECT_TRUE(replay.check(from("p-next", later, prompt()), later));
  EXPECT_EQ(replay.check(from("p-after", later, prompt()), later).error(), SealError::flood());
  EXPECT_EQ(replay.held(ReplayClass::Prompt), kMaxEntries + 1);
}

// Any mix of kinds and stamps, well past every bound: the window never holds
// more than its bounds, and every frame it took is refused when it comes
// again, before and after a restart, but an answer taken while its class
// was full: that one was not recorded, by design, as the desktop answers a
// question's handle once and taking it again does nothing more.
TEST(Replay, EveryFrameTakenIsRefusedAgainButAnAnswerTakenWhileItsClassWasFull) {
  Replay replay;
  std::vector<Envelope> recorded;
  std::vector<Envelope> taken_while_full;
  const std::array kinds = {approve(), deny(), prompt(), hello(), Message(Message::PushUnsubscribe{})};
  for (size_t k = 0; k < kMaxEntries * 8; ++k) {
    // A sender's clock moves on, and the relay may swap neighbours.
    const uint64_t now = kNow + 50 * k;
    const uint64_t at = now - 200'000 + (k % 2 == 0 ? 150 : 0) + (k % 3) * 60'000;
    Envelope e = from(fmt::format("{:036}", k), at, kinds[k % kinds.size()], fmt::format("s{}", k % 3));
    const size_t answers = replay.held(ReplayClass::Answer);
    const auto fresh = replay.check(e, now);
    if (fresh && replay.held(ReplayClass::Answer) == answers && replay_class(e.message) == ReplayClass::Answer) {
      taken_while_full.push_back(e);
    } else if (fresh) {
      recorded.push_back(e);
    } else {
      ASSERT_EQ(fresh.error(), SealError::flood()) << k;
      ASSERT_NE(replay_class(e.message), ReplayClass::Answer) << "an answer refused for room";
    }
    for (const ReplayClass c : kClasses) ASSERT_LE(replay.held(c), kMaxHeld) << k;
  }
  ASSERT_FALSE(taken_while_full.empty());
  const uint64_t end = kNow + 50 * kMaxEntries * 8;
  Replay kept = *Replay::from_text(replay.to_text());
  EXPECT_EQ(kept, replay);
  for (Replay* window : {&replay, &kept}) {
    for (const Envelope& e : recorded) {
      // Frames whose stamps the clock window refuses by now are refused
      // as stale; the rest by their id.
      const auto again = window->check(e, end);
      ASSERT_FALSE(again.has_value()) << e.id;
      EXPECT_TRUE(again.error() == SealError::replayed() || again.error() == SealError::stale()) << e.id;
    }
    for (const Envelope& e : taken_while_full) {
      if (!clock_refusal(e.at_ms, end)) {
        EXPECT_TRUE(window->check(e, end)) << e.id << ": an answer taken past the bound is taken again";
      }
    }
  }
}

// A window written without these bounds (an older build's, or made by
// hand) reads cut to what the whole window holds, in stamp order: the first
// of each class, the rest refused while the class is full.
TEST(Replay, AnUnboundedKeptWindowReadsBounded) {
  std::vector<ReplayEntry> entries;
  for (size_t k = 0; k < kMaxHeld + 10; ++k) entries.push_back({fmt::format("{:036}", k), kNow - 1000 + k});
  entries.push_back({std::string(60'000, 'x'), kNow});
  std::string old_form = "[";
  for (const ReplayEntry& e : entries) {
    old_form += fmt::format(R"({}{{"id":"{}","at_ms":{}}})", old_form.size() > 1 ? "," : "", e.id, e.at_ms);
  }
  old_form += "]";
  auto read = Replay::from_text(old_form);
  ASSERT_TRUE(read.has_value()) << read.error().text();
  EXPECT_EQ(read->size(), kMaxHeld);
  EXPECT_EQ(read->entries().back().id, fmt::format("{:036}", kMaxHeld - 1));
  EXPECT_LT(read->to_text().size(), 100 * kMaxHeld);
  for (const ReplayEntry& e : entries) {
    EXPECT_FALSE(read->check(from(e.id, e.at_ms, hello()), kNow).has_value()) << e.id.substr(0, 40);
  }
}

TEST(Replay, AKeptWindowThatDoesNotReadIsRefusedWhole) {
  for (const std::string text : {
           "",
           "{}",
           "null",
           R"([{"id":"a"}])",
           R"([{"at_ms":1}])",
           R"([{"id":"a","at_ms":-1}])",
           R"([{"id":"a","at_ms":"1"}])",
           R"([{"id":"a","at_ms":1,"at_ms":2}])",
           R"([{"id":"a","at_ms":1}] x)",
           R"([{"id":"a","at_ms":1},7])",
           R"([{"id":"a","at_ms":1,"class":"other"}])",
           R"([{"id":"a","at_ms":1,"class":null}])",
           R"({"entries":[]})",
           R"({"floor_ms":-1,"entries":[]})",
           R"({"floor_ms":0,"entries":[{"id":"a"}]})",
           R"({"floor_ms":0,"entries":[],"senders":[{"sender":"x"}]})",
           R"({"floor_ms":0,"entries":[],"senders":{}})",
       }) {
    const auto read = Replay::from_text(text);
    ASSERT_FALSE(read.has_value()) << text;
    EXPECT_EQ(read.error().kind(), SealError::Kind::NotAWindow) << read.error().text();
    EXPECT_TRUE(read.error().text().starts_with("not a replay window: ")) << read.error().text();
  }
  // Members it does not know are skipped, as in every reader.
  const auto extra = Replay::from_text(R"([{"at_ms":5,"note":"x","id":"a"}])");
  ASSERT_TRUE(extra.has_value()) << extra.error().text();
  EXPECT_EQ(extra->entries(), (std::vector<ReplayEntry>{{"a", 5}}));
}

TEST(SealError, TextsAreFixed) {
  EXPECT_EQ(SealError::no_randomness("getrandom failed").text(), "no randomness from the system: getrandom failed");
  EXPECT_EQ(SealError::not_a_code().text(), kNotACode);
  EXPECT_EQ(SealError::open_failed().text(), kOpenFailed);
  EXPECT_EQ(SealError::replayed().text(), kReplayed);
  EXPECT_EQ(SealError::id_too_long().text(), "a frame's id or sender was too long (over 64 bytes)");
  EXPECT_EQ(SealError::stale().text(), "a frame was stamped more than five minutes before this clock");
  EXPECT_EQ(SealError::ahead().text(), "a frame was stamped more than a minute ahead of this clock");
  EXPECT_EQ(SealError::flood().text(),
            "a frame came after more of its kind in ten minutes than the replay window keeps");
}

}  // namespace
}  // namespace companion_client::seal
