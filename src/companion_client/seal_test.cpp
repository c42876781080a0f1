#include "companion_client/seal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/base64/base64url.h"

namespace companion_client::seal {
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

// Five minutes back, as a frame may be held on the way; one minute ahead, as
// no sound clock is further off, and a stamp far ahead would keep a floor up
// for as long.
TEST(Replay, ClockWindowIsFiveMinutesBackAndOneAhead) {
  const uint64_t now = 1'700'000'000'000;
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
  const uint64_t now = 1'700'000'000'000;
  Replay replay;
  ASSERT_TRUE(replay.check(sample("Abc", now), now).has_value());
  EXPECT_EQ(replay.check(sample("Abc", now + 1000), now + 1000).error().text(), kReplayed);
  EXPECT_TRUE(replay.check(sample("abc", now), now).has_value()) << "ids differ in letter case";
  // Whatever the clock window still lets through is still remembered.
  EXPECT_FALSE(replay.check(sample("Abc", now), now + 300'000).has_value());
}

TEST(Replay, EntriesExpireInOrderAfterTenMinutes) {
  const uint64_t t = 1'700'000'000'000;
  Replay replay;
  ASSERT_TRUE(replay.check(sample("old", t), t).has_value());
  // At exactly ten minutes the entry is still held.
  ASSERT_TRUE(replay.check(sample("fresh", t + 400'000), t + 600'000).has_value());
  EXPECT_EQ(replay.size(), 2u);
  // One millisecond later it goes.
  ASSERT_TRUE(replay.check(sample("next", t + 400'000), t + 600'001).has_value());
  EXPECT_EQ(replay.size(), 2u);

  // An expired entry behind an unexpired one stays and still refuses its id.
  Replay ordered;
  ASSERT_TRUE(ordered.check(sample("young", t + 50'000), t).has_value());
  ASSERT_TRUE(ordered.check(sample("elder", t - 250'000), t).has_value());
  // Now elder's stamp is over ten minutes old, young's is not.
  const uint64_t later = t + 360'001;
  EXPECT_EQ(ordered.check(sample("elder", t + 100'000), later).error().text(), kReplayed);
  EXPECT_EQ(ordered.size(), 2u);
}

TEST(Replay, SealedFramesReplayedAreRefused) {
  // The whole road a receiver takes: open, then the window.
  const Pairing pairing = fixed_pairing();
  const uint64_t now = 1'700'000'000'000;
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
  const uint64_t now = 1'700'000'000'000;
  Replay before;
  ASSERT_TRUE(before.check(sample("first", now - 200'000), now).has_value());
  ASSERT_TRUE(before.check(sample("second", now), now).has_value());
  const std::string kept = before.to_text();
  EXPECT_EQ(kept,
            R"({"floor_ms":0,"entries":[{"id":"first","at_ms":1699999800000},{"id":"second","at_ms":1700000000000}]})");

  auto after = Replay::from_text(kept);
  ASSERT_TRUE(after.has_value()) << after.error().text();
  EXPECT_EQ(*after, before);
  // A minute later, in a new run: both are still refused, a new id is not.
  const uint64_t later = now + 60'000;
  EXPECT_EQ(after->check(sample("first", now - 200'000), later).error().text(), kReplayed);
  EXPECT_EQ(after->check(sample("second", now), later).error().text(), kReplayed);
  EXPECT_TRUE(after->check(sample("third", later), later).has_value());
  // What a fresh window would have let through again.
  EXPECT_TRUE(Replay().check(sample("second", now), later).has_value());

  EXPECT_EQ(Replay().to_text(), R"({"floor_ms":0,"entries":[]})");
  EXPECT_EQ(Replay::from_text("[]").value(), Replay());
  // The bare array an older build kept still reads as its window.
  EXPECT_EQ(Replay::from_text(R"([{"id":"first","at_ms":1699999800000},{"id":"second","at_ms":1700000000000}])").value(),
            before);
}

TEST(Replay, AnIdLongerThanAUuidNeedsIsRefusedAndLeavesNoTrace) {
  const uint64_t now = 1'700'000'000'000;
  Replay replay;
  EXPECT_TRUE(replay.check(sample(std::string(kMaxIdBytes, 'a'), now), now).has_value());
  const auto refused = replay.check(sample(std::string(kMaxIdBytes + 1, 'a'), now), now);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "a frame's id or sender was too long (over 64 bytes)");
  EXPECT_EQ(replay.size(), 1u);
}

// A device floods the window: it never holds more than its bound, and no
// frame it accepted in the last ten minutes is accepted again, even one
// that had to leave early.
TEST(Replay, AFloodKeepsTheWindowBoundedAndEveryFrameRefusedAgain) {
  const uint64_t now = 1'700'000'000'000;
  Replay replay;
  std::vector<Envelope> sent;
  for (size_t k = 0; k < kMaxEntries * 3; ++k) {
    // A sender's clock moves on, and the relay may swap neighbours.
    const uint64_t at = now - 280'000 + 100 * k + (k % 2 == 0 ? 150 : 0);
    sent.push_back(sample(fmt::format("{:036}", k), at));
    ASSERT_TRUE(replay.check(sent.back(), now + k).has_value()) << k;
    ASSERT_LE(replay.size(), kMaxEntries);
  }
  EXPECT_NE(replay.floor_ms(), 0u);
  // A new frame stamped before what had to leave early is refused too: the
  // price of the flood, which SenderWindows keeps to the sender that floods.
  EXPECT_EQ(replay.check(sample("late", replay.floor_ms()), now + sent.size()).error(), SealError::crowded());
  Replay kept = *Replay::from_text(replay.to_text());
  EXPECT_EQ(kept, replay);
  for (const Envelope& e : sent) {
    EXPECT_FALSE(replay.check(e, now + sent.size()).has_value()) << e.id;
    EXPECT_FALSE(kept.check(e, now + sent.size()).has_value()) << e.id << " after a restart";
  }
  // Once the flood has expired, the floor goes and new frames pass as before.
  const uint64_t newest = std::ranges::max(sent, {}, &Envelope::at_ms).at_ms;
  const uint64_t later = newest + kRememberMs + 1;
  EXPECT_TRUE(replay.check(sample("fresh", later), later).has_value());
  EXPECT_EQ(replay.floor_ms(), 0u);
  EXPECT_EQ(replay.size(), 1u);
}

// A window an older build wrote without bounds reads cut to them, with its
// frames still refused.
TEST(Replay, AnUnboundedKeptWindowReadsBounded) {
  const uint64_t now = 1'700'000'000'000;
  std::deque<ReplayEntry> entries;
  for (size_t k = 0; k < kMaxEntries + 10; ++k) entries.push_back({fmt::format("{:036}", k), now - 1000 + k});
  entries.push_back({std::string(60'000, 'x'), now});
  std::string old_form = "[";
  for (const ReplayEntry& e : entries) {
    old_form += fmt::format(R"({}{{"id":"{}","at_ms":{}}})", old_form.size() > 1 ? "," : "", e.id, e.at_ms);
  }
  old_form += "]";
  auto read = Replay::from_text(old_form);
  ASSERT_TRUE(read.has_value()) << read.error().text();
  EXPECT_EQ(read->size(), kMaxEntries);
  EXPECT_EQ(read->floor_ms(), now - 1000 + 9);
  EXPECT_LT(read->to_text().size(), 100 * kMaxEntries);
  for (const ReplayEntry& e : entries) {
    EXPECT_FALSE(read->check(sample(e.id, e.at_ms), now).has_value()) << e.id.substr(0, 40);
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
           R"({"entries":[]})",
           R"({"floor_ms":-1,"entries":[]})",
           R"({"floor_ms":0,"entries":[{"id":"a"}]})",
       }) {
    const auto read = Replay::from_text(text);
    ASSERT_FALSE(read.has_value()) << text;
    EXPECT_EQ(read.error().kind(), SealError::Kind::NotAWindow) << read.error().text();
    EXPECT_TRUE(read.error().text().starts_with("not a replay window: ")) << read.error().text();
  }
  // Members it does not know are skipped, as in every reader.
  const auto extra = Replay::from_text(R"([{"at_ms":5,"note":"x","id":"a"}])");
  ASSERT_TRUE(extra.has_value()) << extra.error().text();
  EXPECT_EQ(extra->entries(), (std::deque<ReplayEntry>{{"a", 5}}));
}

TEST(SealError, TextsAreFixed) {
  EXPECT_EQ(SealError::no_randomness("getrandom failed").text(), "no randomness from the system: getrandom failed");
  EXPECT_EQ(SealError::not_a_code().text(), kNotACode);
  EXPECT_EQ(SealError::open_failed().text(), kOpenFailed);
  EXPECT_EQ(SealError::replayed().text(), kReplayed);
  EXPECT_EQ(SealError::id_too_long().text(), "a frame's id or sender was too long (over 64 bytes)");
  EXPECT_EQ(SealError::stale().text(), "a frame was stamped more than five minutes before this clock");
  EXPECT_EQ(SealError::ahead().text(), "a frame was stamped more than a minute ahead of this clock");
  EXPECT_EQ(SealError::crowded().text(),
            "a frame was stamped no later than one let go early to keep the replay window bounded");
}

}  // namespace
}  // namespace companion_client::seal
