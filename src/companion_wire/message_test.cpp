/*
 * Pins the JSON form of companion envelopes in both directions: the exact bytes that write_message
 * and write_envelope give, and which texts read_envelope takes or refuses. Writing is strict, with
 * one text per value, while reading allows other key orders, unknown members and a positional
 * array form. A refused text gives std::nullopt as a whole, not a partly filled envelope. The
 * tests change no shared state, so their order does not matter; the reading tests put a bare
 * message into a minimal envelope with wrap().
 */
#include "companion_wire/message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace companion_wire {
namespace {

// Spliced unescaped into the expected texts, so it must hold no character that JSON would escape.
const std::string kId = "0f8e2a4c-6b1d-4e3f-9a2b-7c5d8e1f0a3b";

// Gives each part of a state a non-empty value, with quotes, a backslash and non-ASCII letters
// among them, so that a round trip which loses or mangles one fails. Only the question's optional
// prompt stays absent. The waiting terminal cv:3 stands in both lists, under needs_you and under
// agents.
Message sample_state() {
  return Message::State{
      "workstation",
      {NeedsYou{"cv:3", "Canvas \"A\"", "claude", "approval", "needs approval: run \\ rm?", true, 1700000000000}},
      {AgentStatus{"cv:3", "Canvas \"A\"", "claude", "needs_you"},
       AgentStatus{"cv:4", "Canvas \"A\"", "Écrivain", "idle"}},
      true,
      {RecentLine{"claude", "Canvas \"A\"", "asked: «ok?»", 1700000000001}},
      std::string(87, 'K')};
}

// One envelope per kind, each with its exact text.
TEST(Envelope, WritesEveryKindCompactWithTypeFirst) {
  // One row drives three checks: the message written alone, the same message inside an envelope,
  // and that envelope read back.
  struct Case {
    Message message;
    std::string text;
  };
  // Absent optionals are written in two ways, and the rows pin both: a state without a push key
  // says "push_key":null, while a missing prompt in an approve, a deny or a needs_you record
  // leaves its key out. Empty lists are written as [].
  const std::vector<Case> cases = {
      {Message::State{"pc", {}, {}, false, {}, std::nullopt},
       R"({"type":"state","desktop":"pc","needs_you":[],"agents":[],"prompts_allowed":false,"recent":[],"push_key":null})"},
      {Message::State{"pc",
                      {NeedsYou{"c:1", "C", "a", "bell", "bell rang", false, 5}},
                      {AgentStatus{"c:1", "C", "a", "idle"}},
                      true,
                      {RecentLine{"a", "C", "exited", 6}},
                      "KEY"},
       R"({"type":"state","desktop":"pc","needs_you":[{"item":"c:1","canvas":"C","agent":"a","kind":"bell","reason":"bell rang","answerable":false,"since_ms":5}],"agents":[{"id":"c:1","canvas":"C","title":"a","status":"idle"}],"prompts_allowed":true,"recent":[{"agent":"a","canvas":"C","text":"exited","at_ms":6}],"push_key":"KEY"})"},
      {Message::Notice{"approved"}, R"({"type":"notice","text":"approved"})"},
      {Message::Hello{"phone"}, R"({"type":"hello","device":"phone"})"},
      {Message::Approve{"c:1"}, R"({"type":"approve","item":"c:1"})"},
      {Message::Deny{"c:1"}, R"({"type":"deny","item":"c:1"})"},
      // The question the state named, when the device names it back.
      {Message::Approve{"c:1", "170-3"}, R"({"type":"approve","item":"c:1","prompt":"170-3"})"},
      {Message::Deny{"c:1", "170-3"}, R"({"type":"deny","item":"c:1","prompt":"170-3"})"},
      {Message::State{"pc",
                      {NeedsYou{"c:1", "C", "a", "approval", "Do you want to proceed?", true, 5, "170-3"}},
                      {},
                      false,
                      {},
                      std::nullopt},
       R"({"type":"state","desktop":"pc","needs_you":[{"item":"c:1","canvas":"C","agent":"a","kind":"approval","reason":"Do you want to proceed?","answerable":true,"since_ms":5,"prompt":"170-3"}],"agents":[],"prompts_allowed":false,"recent":[],"push_key":null})"},
      {Message::Prompt{"c:1", "go on"}, R"({"type":"prompt","agent":"c:1","text":"go on"})"},
      {Message::PushSubscribe{"https://push.example/x", "P", "A"},
       R"({"type":"push_subscribe","endpoint":"https://push.example/x","p256dh":"P","auth":"A"})"},
      {Message::PushUnsubscribe{}, R"({"type":"push_unsubscribe"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(write_message(c.message), c.text);
    const Envelope envelope{kId, 1700000000123, c.message};
    const std::string text = write_envelope(envelope);
    // The message has to appear inside the envelope byte for byte as write_message gives it. With
    // neither sender nor addressee set, the text closes right after it.
    EXPECT_EQ(text, R"({"id":")" + kId + R"(","at_ms":1700000000123,"message":)" + c.text + "}");
    EXPECT_EQ(read_envelope(text), envelope) << text;
  }
}

// The second envelope is a copy, so equal bytes show that the text depends on the value alone and
// not on the object that holds it.
TEST(Envelope, SameValueGivesTheSameBytes) {
  const Envelope envelope{kId, 42, sample_state()};
  EXPECT_EQ(write_envelope(envelope), write_envelope(Envelope{envelope}));
  EXPECT_EQ(read_envelope(write_envelope(envelope)), envelope);
}

// A device may name itself in each envelope; the desktop never does, so its
// envelopes keep the three members, and a fourth naming the device one is
// for when it answers a device that named itself.
TEST(Envelope, ASenderAndAnAddresseeAreWrittenLastAndOnlyWhenNamed) {
  // The fourth value is the sender; the addressee would be the fifth, as in told below.
  const Envelope named{kId, 7, Message::Hello{"p"}, "phone-1"};
  const std::string text = write_envelope(named);
  EXPECT_EQ(text, R"({"id":")" + kId + R"(","at_ms":7,"message":{"type":"hello","device":"p"},"sender":"phone-1"})");
  EXPECT_EQ(read_envelope(text), named);
  // The sender may come before the id, and a positional message may sit inside an envelope written
  // with keys: each level chooses its form by itself.
  EXPECT_EQ(read_envelope(R"({"sender":"s","id":"i","at_ms":1,"message":["deny","x"]})"),
            (Envelope{"i", 1, Message::Deny{"x"}, "s"}));
  EXPECT_EQ(read_envelope(R"(["i",1,["deny","x"],"s"])"), (Envelope{"i", 1, Message::Deny{"x"}, "s"}));
  // Being optional does not make these members lenient. A number in place of the text or a
  // repeated key refuses the envelope, and so does a sixth array element, although the object form
  // skips members it does not know.
  for (const std::string bad :
       {R"({"id":"i","at_ms":1,"message":["deny","x"],"sender":7})",
        R"({"id":"i","at_ms":1,"message":["deny","x"],"sender":"a","sender":"b"})",
        R"({"id":"i","at_ms":1,"message":["deny","x"],"to":7})", R"(["i",1,["deny","x"],"s","to","more"])"}) {
    EXPECT_EQ(read_envelope(bad), std::nullopt) << bad;
  }
  // The nullopt keeps the sender's place, so that "phone-1" lands in the addressee. The expected
  // text then has no "sender" key at all, not even a null one.
  Envelope told{kId, 8, Message::Notice{"n"}, std::nullopt, "phone-1"};
  EXPECT_EQ(write_envelope(told),
            R"({"id":")" + kId + R"(","at_ms":8,"message":{"type":"notice","text":"n"},"to":"phone-1"})");
  EXPECT_EQ(read_envelope(write_envelope(told)), told);
  EXPECT_EQ(read_envelope(R"(["i",1,["deny","x"],"s","t"])"), (Envelope{"i", 1, Message::Deny{"x"}, "s", "t"}));
}

// Inserts the message verbatim, without escaping or checking it, so a malformed or positional one
// reaches the reader just as the row spells it. The id "i" and the time 1 are repeated in the
// expected envelopes.
std::string wrap(const std::string& message) { return R"({"id":"i","at_ms":1,"message":)" + message + "}"; }

// Leniency is about shape: the tag may come last, unknown members are skipped whatever they nest,
// and a state may lack recent and push_key, which then read as an empty list and no key. Empty
// strings are taken as they are, so a successful read does not mean that an item or agent id names
// anything.
TEST(Envelope, ReadsWhatDevicesMayWrite) {
  struct Case {
    std::string text;
    Envelope envelope;
  };
  // A key that belongs to another kind counts as unknown: push_unsubscribe skips "item":3, though
  // an approve needs text there. 18446744073709551615 is 2^64 - 1, the largest 64-bit time; one
  // more is refused in the next test. In the positional form the tag comes first, then the fields
  // in their written order, and optional ones at the end may be left off: a state can stop after
  // prompts_allowed or go on with recent and push_key.
  const std::vector<Case> cases = {
      {wrap(R"({"type":"state","desktop":"pc","needs_you":[],"agents":[],"prompts_allowed":true})"),
       {"i", 1, Message::State{"pc", {}, {}, true, {}, std::nullopt}}},
      {wrap(R"({"desktop":"pc","needs_you":[],"agents":[],"prompts_allowed":true,"push_key":null,"type":"state"})"),
       {"i", 1, Message::State{"pc", {}, {}, true, {}, std::nullopt}}},
      {wrap(R"({"item":"x","type":"approve"})"), {"i", 1, Message::Approve{"x"}}},
      {wrap(R"({"type":"approve","item":"x","text":"t","other":{"deep":[1]}})"), {"i", 1, Message::Approve{"x"}}},
      {wrap(R"({"type":"approve","item":""})"), {"i", 1, Message::Approve{""}}},
      {wrap(R"({"type":"prompt","agent":"c:2","text":""})"), {"i", 1, Message::Prompt{"c:2", ""}}},
      {wrap(R"({"type":"push_unsubscribe","endpoint":"e","item":3})"), {"i", 1, Message::PushUnsubscribe{}}},
      {R"({"message":{"type":"hello","device":"d"},"extra":[],"at_ms":18446744073709551615,"id":"Z"})",
       {"Z", 18446744073709551615u, Message::Hello{"d"}}},
      {"\n " + wrap(R"({"type":"deny","item":"x"})") + " \t\r\n", {"i", 1, Message::Deny{"x"}}},
      // The positional form.
      {R"(["i",1,["approve","x"]])", {"i", 1, Message::Approve{"x"}}},
      {R"(["i",1,["state","pc",[],[],false]])", {"i", 1, Message::State{"pc", {}, {}, false, {}, std::nullopt}}},
      {R"(["i",1,["state","pc",[],[],false,[],"K"]])", {"i", 1, Message::State{"pc", {}, {}, false, {}, "K"}}},
      {R"(["i",1,["push_unsubscribe"]])", {"i", 1, Message::PushUnsubscribe{}}},
      // Records with keys in another order and extra members.
      {wrap(
           R"({"type":"state","desktop":"pc","needs_you":[{"since_ms":0,"answerable":true,"reason":"r","kind":"approval","agent":"a","canvas":"c","item":"c:1","x":{}}],"agents":[{"status":"idle","title":"t","canvas":"c","id":"c:1","y":[null]}],"prompts_allowed":false,"recent":[{"at_ms":3,"text":"t","canvas":"c","agent":"a","z":1.5}]})"),
       {"i", 1,
        Message::State{"pc",
                       {NeedsYou{"c:1", "c", "a", "approval", "r", true, 0}},
                       {AgentStatus{"c:1", "c", "t", "idle"}},
                       false,
                       {RecentLine{"a", "c", "t", 3}},
                       std::nullopt}}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_envelope(c.text), c.envelope) << c.text;
}

// One fault, even in a single record deep inside a state, refuses everything around it. Tags are
// matched with their case, so "State" is as unknown as "wave". Null does not stand for a required
// text or list, and neither 1 nor "true" is turned into a boolean.
TEST(Envelope, RefusesTheWholeTextOnAnyFault) {
  // The five text members of a needs_you record, without braces. Adding a boolean answerable and a
  // whole since_ms would complete it, so what each row appends decides the refusal.
  const std::string ny = R"("item":"c:1","canvas":"c","agent":"a","kind":"approval","reason":"r")";
  // 18446744073709551616 is 2^64 and must be refused, not wrapped to 0, in a recent line as in the
  // envelope. 1e3 is refused although it equals 1000: a time has to be written in plain digits. An
  // approve may carry a prompt as its third element, so it takes a fourth to overrun it. A state
  // needs its tag and four fields and has room for six. The lone 4 after a message falls in the
  // sender's place, which takes only text.
  const std::vector<std::string> texts = {
      "",
      "null",
      wrap(R"({"type":"State","desktop":"pc","needs_you":[],"agents":[],"prompts_allowed":true})"),
      wrap(R"({"type":"wave"})"),
      wrap(R"({"item":"x"})"),
      wrap(R"({"type":3,"item":"x"})"),
      wrap(R"({"type":"approve","item":"x","item":"y"})"),
      wrap(R"({"type":"approve","type":"approve","item":"x"})"),
      wrap(R"({"type":"approve"})"),
      wrap(R"({"type":"approve","item":null})"),
      wrap(R"({"type":"prompt","agent":"a"})"),
      wrap(R"({"type":"push_subscribe","endpoint":"e","p256dh":"p"})"),
      wrap(R"({"type":"state","needs_you":[],"agents":[],"prompts_allowed":true})"),
      wrap(R"({"type":"state","desktop":null,"needs_you":[],"agents":[],"prompts_allowed":true})"),
      wrap(R"({"type":"state","desktop":"pc","agents":[],"prompts_allowed":true})"),
      wrap(R"({"type":"state","desktop":"pc","needs_you":[],"prompts_allowed":true})"),
      wrap(R"({"type":"state","desktop":"pc","needs_you":[],"agents":[]})"),
      wrap(R"({"type":"state","desktop":"pc","needs_you":[],"agents":[],"prompts_allowed":1})"),
      wrap(R"({"type":"state","desktop":"pc","needs_you":[],"agents":[],"prompts_allowed":"true"})"),
      wrap(R"({"type":"state","desktop":"pc","needs_you":null,"agents":[],"prompts_allowed":true})"),
      wrap(R"({"type":"state","desktop":"pc","needs_you":[],"agents":[],"prompts_allowed":true,"push_key":3})"),
      // Records: a missing, repeated or ill-typed member.
      wrap(R"({"type":"state","desktop":"pc","needs_you":[{)" + ny +
           R"(,"since_ms":1}],"agents":[],"prompts_allowed":true})"),
      wrap(R"({"type":"state","desktop":"pc","needs_you":[{)" + ny +
           R"(,"answerable":true}],"agents":[],"prompts_allowed":true})"),
      wrap(R"({"type":"state","desktop":"pc","needs_you":[{)" + ny +
           R"(,"canvas":"d","answerable":true,"since_ms":1}],"agents":[],"prompts_allowed":true})"),
      wrap(R"({"type":"state","desktop":"pc","needs_you":[{)" + ny +
           R"(,"answerable":true,"since_ms":-1}],"agents":[],"prompts_allowed":true})"),
      wrap(R"({"type":"state","desktop":"pc","needs_you":[{)" + ny +
           R"(,"answerable":true,"since_ms":1.5}],"agents":[],"prompts_allowed":true})"),
      wrap(R"({"type":"state","desktop":"pc","needs_you":[{)" + ny +
           R"(,"answerable":0,"since_ms":1}],"agents":[],"prompts_allowed":true})"),
      wrap(R"({"type":"state","desktop":"pc","needs_you":[{)" + ny +
           R"(,"answerable":"false","since_ms":1}],"agents":[],"prompts_allowed":true})"),
      wrap(
          R"({"type":"state","desktop":"pc","needs_you":[],"agents":[{"id":"c:1","canvas":"c","title":"t"}],"prompts_allowed":true})"),
      wrap(
          R"({"type":"state","desktop":"pc","needs_you":[],"agents":[],"prompts_allowed":true,"recent":[{"agent":"a","canvas":"c","text":"t","at_ms":18446744073709551616}]})"),
      // The envelope's own members.
      R"({"id":"i","at_ms":-1,"message":{"type":"hello","device":"d"}})",
      R"({"id":"i","at_ms":1.5,"message":{"type":"hello","device":"d"}})",
      R"({"id":"i","at_ms":1e3,"message":{"type":"hello","device":"d"}})",
      R"({"id":"i","at_ms":18446744073709551616,"message":{"type":"hello","device":"d"}})",
      R"({"id":"i","id":"j","at_ms":1,"message":{"type":"hello","device":"d"}})",
      R"({"at_ms":1,"message":{"type":"hello","device":"d"}})",
      R"({"id":"i","message":{"type":"hello","device":"d"}})",
      R"({"id":"i","at_ms":1})",
      R"({"id":7,"at_ms":1,"message":{"type":"hello","device":"d"}})",
      wrap(R"({"type":"hello","device":"d"})") + "x",
      wrap(R"({"type":"hello","device":"d"})") + wrap(R"({"type":"hello","device":"d"})"),
      // The positional form with too few or too many elements.
      R"(["i",1])",
      R"(["i",1,["approve","x"],4])",
      R"(["i",1,["approve"]])",
      R"(["i",1,["approve","x","y","z"]])",
      R"(["i",1,["state","pc",[],[]]])",
      R"(["i",1,["state","pc",[],[],false,[],null,5]])",
  };
  for (const auto& text : texts) EXPECT_EQ(read_envelope(text), std::nullopt) << text;
}

// Skipped values count towards the limit too: the envelope does not know "x", yet one array too
// many inside it refuses the whole text.
TEST(Envelope, NestingStopsAt127Levels) {
  // For 127 levels this opens 126 arrays inside the envelope's own object. levels must be at least
  // 2, since 1 would leave "x" without a value.
  auto nested = [](int levels) {
    // The envelope is level one; an unknown member carries the rest.
    return R"({"id":"i","at_ms":1,"message":{"type":"hello","device":"d"},"x":)" + std::string(levels - 1, '[') +
           std::string(levels - 1, ']') + "}";
  };
  EXPECT_TRUE(read_envelope(nested(127)).has_value());
  EXPECT_FALSE(read_envelope(nested(128)).has_value());
}

// Puts the same string in each text member it fills except kind and status, so a record member
// that skipped the escaping would show.
TEST(Envelope, AwkwardTextsSurvive) {
  const std::string awkward = "\"quoted\" \\ back\nslash\t«déjà» 日本 \x01\x7f";
  const Envelope envelope{kId, 9,
                          Message::State{awkward,
                                         {NeedsYou{awkward, awkward, awkward, "input", awkward, false, 1}},
                                         {AgentStatus{awkward, awkward, awkward, "working"}},
                                         false,
                                         {RecentLine{awkward, awkward, awkward, 2}},
                                         awkward}};
  const std::string text = write_envelope(envelope);
  // The writer adds no line breaks of its own, so a raw one could only be the newline of awkward
  // left unescaped.
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_NE(text.find("\\u0001\x7f"), std::string::npos) << text;
  EXPECT_EQ(read_envelope(text), envelope);
}

}  // namespace
}  // namespace companion_wire
