/*
 * Pins the exact JSON text, error wording and error positions that the codecs give for a small set
 * of sample types. The types come first and their descriptions next, because a description has to
 * be declared before the first use of its type's codec. The tests then go from bare syntax through
 * records, numbers, unions, raw text and trees to byte arrays, where generated texts cover lengths
 * and offsets that are hard to pick by hand. The tests share no mutable state, so they can run in
 * any order.
 */
#include "platform/json/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/json/tree.h"

namespace {

enum class State {
  Pending,
  Delivered,
  Completed,
  Failed
};

struct Contract {
  std::optional<std::string> goal;
  std::vector<std::string> checks;
  friend bool operator==(const Contract&, const Contract&) = default;
};

struct Task {
  std::string id;
  uint64_t created_at_ms = 0;
  State state = State::Pending;
  std::optional<Contract> contract;
  uint32_t round = 0;
  std::optional<uint64_t> deadline_ms;
  friend bool operator==(const Task&, const Task&) = default;
};

// One member for each number type under test. The two floats make Codec<Widths>::may_fail true, so
// json::write returns an expected here and not a plain string.
struct Widths {
  uint8_t u8 = 0;
  uint16_t u16 = 0;
  uint32_t u32 = 0;
  uint64_t u64 = 0;
  int64_t i64 = 0;
  int32_t i32 = 0;
  float f32 = 0;
  double f64 = 0;
};

struct Strict {
  std::string name;
  std::optional<std::string> note;  // written as null when absent
  std::map<std::string, uint32_t> counts;
};

struct Captured {
  std::string kind;
  json::Raw payload;
};

struct Peers {};
struct Send {
  std::string to;
  std::string prompt;
  friend bool operator==(const Send&, const Send&) = default;
};
using Command = std::variant<Peers, Send>;

struct Ping {};
using Message = std::variant<Ping, Send, std::string>;  // adjacently tagged
using Outcome = std::variant<Ping, Send>;               // externally tagged

}  // namespace

template <>
struct json::Describe<State> {
  // Names are matched byte for byte, so `Pending` is not accepted for `pending`.
  static constexpr auto enumeration = json::enumeration<State>("State", {{State::Pending, "pending"},
                                                                         {State::Delivered, "delivered"},
                                                                         {State::Completed, "completed"},
                                                                         {State::Failed, "failed"}});
};

template <>
struct json::Describe<Contract> {
  // OmitEmpty needs Default beside it: the writer leaves out an empty checks, and without Default
  // the reader would then refuse the text for a missing field.
  static constexpr auto record =
      json::record<Contract>("Contract", json::field("goal", &Contract::goal, json::OmitAbsent),
                             json::field("checks", &Contract::checks, json::Default | json::OmitEmpty));
};

template <>
struct json::Describe<Task> {
  // The order here sets both the output order and the places in the array form. A round of 0 is
  // left out by OmitDefault, and Default lets the reader take the missing member as 0 again.
  static constexpr auto record =
      json::record<Task>("Task", json::field("id", &Task::id), json::field("created_at_ms", &Task::created_at_ms),
                         json::field("state", &Task::state), json::field("contract", &Task::contract, json::OmitAbsent),
                         json::field("round", &Task::round, json::Default | json::OmitDefault),
                         json::field("deadline_ms", &Task::deadline_ms, json::OmitAbsent))
          .with_array_form();
};

template <>
struct json::Describe<Widths> {
  static constexpr auto record = json::record<Widths>(
      "Widths", json::field("u8", &Widths::u8, json::Default), json::field("u16", &Widths::u16, json::Default),
      json::field("u32", &Widths::u32, json::Default), json::field("u64", &Widths::u64, json::Default),
      json::field("i64", &Widths::i64, json::Default), json::field("i32", &Widths::i32, json::Default),
      json::field("f32", &Widths::f32, json::Default), json::field("f64", &Widths::f64, json::Default));
};

template <>
struct json::Describe<Strict> {
  // note needs no Default to be missing from the input, since field_required exempts optional
  // members.
  static constexpr auto record =
      json::record<Strict>("Strict", json::field("name", &Strict::name), json::field("note", &Strict::note),
                           json::field("counts", &Strict::counts, json::Default))
          .denying_unknown();
};

template <>
struct json::Describe<Captured> {
  static constexpr auto record = json::record<Captured>("Captured", json::field("kind", &Captured::kind),
                                                        json::field("payload", &Captured::payload));
};

template <>
struct json::Describe<Peers> {
  static constexpr auto record = json::record<Peers>("Peers");
};
template <>
struct json::Describe<Ping> {
  static constexpr auto record = json::record<Ping>("Ping");
};
template <>
struct json::Describe<Send> {
  static constexpr auto record =
      json::record<Send>("Send", json::field("to", &Send::to), json::field("prompt", &Send::prompt))
          .expecting_as("struct variant Command::Send");
};
template <>
struct json::Describe<Command> {
  // kind is written beside the members of the chosen record, so each alternative must be a record;
  // write_alt_thunk asserts this at compile time.
  static constexpr auto tagged =
      json::internally_tagged<Command>("Command", "kind", json::alt<Peers>("peers"), json::alt<Send>("send"));
};
template <>
struct json::Describe<Message> {
  static constexpr auto tagged = json::adjacently_tagged<Message>(
      "Message", "kind", "payload", json::alt<Ping>("ping"), json::alt<Send>("send"), json::alt<std::string>("note"));
};
template <>
struct json::Describe<Outcome> {
  static constexpr auto tagged =
      json::externally_tagged<Outcome>("Outcome", json::alt<Ping>("ping"), json::alt<Send>("send"));
};

namespace {

struct ErrorCase {
  std::string text;
  std::string want;  // the full error text, position included
};

// Comparing text() checks message and position in one go. A failed ASSERT returns from this helper
// only, so the remaining cases of the list are skipped while the calling test goes on.
template <typename T>
void expect_errors(const std::vector<ErrorCase>& cases) {
  for (const auto& c : cases) {
    auto r = json::read<T>(c.text);
    ASSERT_FALSE(r) << "accepted: " << c.text;
    EXPECT_EQ(r.error().text(), c.want) << c.text;
  }
}

// Gives balanced arrays, nested(2) being [[]], so depth is the sole reason such a text can be
// refused.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Columns count bytes from 1, and text that ends early is reported at its last byte, so the empty
// text gives column 0. A bad byte is reported where it breaks the rule: in c3 28 the lead byte at
// column 2 is still possible and 28 at column 3 is not, whereas c0 af and the encoded surrogate ed
// a0 80 fail at column 2.
TEST(JsonSyntax, RefusesMalformedTextWithPosition) {
  // Reading 01 stops after the 0, which is a whole number by itself, and the 1 then counts as
  // trailing characters. 128 open brackets are one too many, and the error points at the last of
  // them.
  expect_errors<json::Tree>({
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trUe", "expected ident at line 1 column 3"},
      {"nul!", "expected ident at line 1 column 4"},
      {"@", "expected value at line 1 column 1"},
      {"[1]x", "trailing characters at line 1 column 4"},
      {"{}\n\n  {}", "trailing characters at line 3 column 3"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"01", "trailing characters at line 1 column 2"},
      {"1e400", "number out of range at line 1 column 5"},
      {"\"a\\x\"", "invalid escape at line 1 column 4"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 8"},
      {"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xc3\x28\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xc0\xaf\"", "invalid unicode code point at line 1 column 2"},
      {nested(128), "recursion limit exceeded at line 1 column 128"},
  });
}

// 1e-400 is too small for a double and is still accepted, while 1e400 in the test above is
// refused.
TEST(JsonSyntax, AcceptsEdgesOfTheGrammar) {
  // The two emoji cases are the same code point, first as a surrogate pair of escapes and then as
  // four raw UTF-8 bytes.
  for (const char* text : {"0", "-0", "1e-400", "1E+2", "0.5", "\"\\ud83d\\ude00\"", "\"\xf0\x9f\x98\x80\"", " {} ",
                           "[[],{}]", "\"\\/\\b\\f\\n\\r\\t\\\"\\\\\""}) {
    EXPECT_TRUE(json::parse_tree(text)) << text;
  }
  EXPECT_TRUE(json::parse_tree(nested(127)));
  // A deep document is refused without using the stack for every level.
  auto deep = json::parse_tree(std::string(1'000'000, '['));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message, "recursion limit exceeded");
}

// Reading resolves escapes into UTF-8 bytes. Writing brings them back just where JSON demands it,
// so the emoji comes out raw while the newline and U+0001 are escaped again.
TEST(JsonStrings, UnescapeAndWriteBack) {
  auto tree = json::parse_tree(R"(["\u00e9\ud83d\ude00\n\u0001", "plain"])");
  ASSERT_TRUE(tree);
  EXPECT_EQ((*tree)[0].get<std::string>(), "\xc3\xa9\xf0\x9f\x98\x80\n\x01");
  EXPECT_EQ(json::write(*tree).value(), "[\"\xc3\xa9\xf0\x9f\x98\x80\\n\\u0001\",\"plain\"]");
  // Bytes that are not UTF-8 never reach the output as such.
  EXPECT_EQ(json::write(std::string("a\xff"
                                    "b\xc3")),
            "\"a\xef\xbf\xbd"
            "b\xef\xbf\xbd\"");
  // The byte 7f passes unchanged: JSON requires escapes for the quote, the backslash and bytes
  // below 20 hex.
  EXPECT_EQ(json::write(std::string("q\"b\\\x7f")), "\"q\\\"b\\\\\x7f\"");
}

TEST(JsonRecords, WritesDeclarationOrderAndOmissionRules) {
  Task t{"task-1", 5, State::Delivered, Contract{"ship", {}}, 2, std::nullopt};
  EXPECT_EQ(json::write(t),
            R"({"id":"task-1","created_at_ms":5,"state":"delivered","contract":{"goal":"ship"},"round":2})");
  t.round = 0;
  // OmitAbsent looks at whether the optional holds a value, not at what it holds, so an empty
  // Contract still appears as {}.
  t.contract = Contract{};
  t.deadline_ms = 9;
  EXPECT_EQ(json::write(t), R"({"id":"task-1","created_at_ms":5,"state":"delivered","contract":{},"deadline_ms":9})");
  // Optionals without OmitAbsent are written as null.
  EXPECT_EQ(json::write(Strict{"n", std::nullopt, {{"b", 2}, {"a", 1}}}),
            R"({"name":"n","note":null,"counts":{"a":1,"b":2}})");
}

TEST(JsonRecords, PrettyForm) {
  Task t{"t", 1, State::Pending, Contract{std::nullopt, {"a", "b"}}, 0, std::nullopt};
  EXPECT_EQ(json::write_pretty(t),
            "{\n"
            "  \"id\": \"t\",\n"
            "  \"created_at_ms\": 1,\n"
            "  \"state\": \"pending\",\n"
            "  \"contract\": {\n"
            "    \"checks\": [\n"
            "      \"a\",\n"
            "      \"b\"\n"
            "    ]\n"
            "  }\n"
            "}");
  EXPECT_EQ(json::write_pretty(Contract{}), "{}");
  EXPECT_EQ(json::write_pretty(std::vector<std::vector<int>>{{}, {1}}), "[\n  [],\n  [\n    1\n  ]\n]");
}

TEST(JsonRecords, ADequeTravelsAsAVectorDoes) {
  const std::deque<std::string> list{"a", "b"};
  EXPECT_EQ(json::write(list), json::write(std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(json::read<std::deque<std::string>>(R"(["a","b"])"), list);
  EXPECT_FALSE(json::read<std::deque<std::string>>(R"({"a":1})"));
}

TEST(JsonRecords, ReadsAnyOrderSkipsUnknownAndRoundTrips) {
  // Round with a capital is a different name and so an unknown member, skipped like extra; null
  // for contract reads as absent.
  const std::string text =
      R"({"state":"completed","extra":{"deep":[1,{"x":null}]},"id":"a","created_at_ms":7,"Round":9,"contract":null})";
  auto t = json::read<Task>(text);
  ASSERT_TRUE(t) << t.error().text();
  EXPECT_EQ(t->id, "a");
  EXPECT_EQ(t->round, 0u);
  EXPECT_FALSE(t->contract);
  // The second text differs from the first in order and lacks the unknown members, so the
  // comparison is between values.
  auto again = json::read<Task>(json::write(*t));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *t);
}

TEST(JsonRecords, ArrayForm) {
  // Five elements are enough for six fields, because deadline_ms is OmitAbsent and may be left off
  // the end. contract comes before round, so its place has to be filled with null.
  auto six = json::read<Task>(R"(["a",1,"failed",null,3])");
  ASSERT_TRUE(six) << six.error().text();
  EXPECT_EQ(six->round, 3u);
  EXPECT_EQ(six->state, State::Failed);
  // Three elements are the least, because state is neither Default nor OmitAbsent. Two fall short,
  // seven exceed the six fields, and both are reported at the closing bracket.
  expect_errors<Task>({
      {R"(["a",1])", "invalid length 2, expected struct Task with 6 elements at line 1 column 7"},
      {R"(["a",1,"failed",null,3,4,5])", "invalid length 7, expected struct Task with 6 elements at line 1 column 27"},
      {R"([])", "invalid length 0, expected struct Task with 6 elements at line 1 column 2"},
  });
  // Records without an array form refuse arrays as a type.
  auto strict = json::read<Strict>(R"(["n"])");
  ASSERT_FALSE(strict);
  EXPECT_EQ(strict.error().message, "invalid type: sequence, expected struct Strict");
}

TEST(JsonRecords, Refusals) {
  // Missing members are found once the object is complete, so the error sits at its closing brace;
  // for {} it names the first required field. A repeated member is reported at the end of its
  // second key. Default covers a missing round but not a null one, which would need NullIsDefault.
  // A fault in a value comes before missing members, so {"id":1} complains of the type.
  expect_errors<Task>({
      {R"({"id":"a","state":"pending"})", "missing field `created_at_ms` at line 1 column 28"},
      {R"({})", "missing field `id` at line 1 column 2"},
      {R"({"id":"a","id":"a","created_at_ms":1,"state":"pending"})", "duplicate field `id` at line 1 column 14"},
      {R"({"id":"a","created_at_ms":1,"state":"Pending"})",
       "unknown variant `Pending`, expected one of `pending`, `delivered`, `completed`, `failed` at line 1 "
       "column 45"},
      {R"({"id":"a","created_at_ms":1,"state":0})",
       "invalid type: integer `0`, expected enum State at line 1 column 37"},
      {R"({"id":1})", "invalid type: integer `1`, expected a string at line 1 column 7"},
      {R"({"id":"a","created_at_ms":1,"state":"pending","round":null})",
       "invalid type: null, expected u32 at line 1 column 58"},
      {R"("task")", "invalid type: string \"task\", expected struct Task at line 1 column 6"},
      {R"({"id":"a","created_at_ms":1,"state":"pending","contract":{"checks":"x"}})",
       "invalid type: string \"x\", expected a sequence at line 1 column 70"},
  });
  // A typed map refuses a repeated key, unlike the generic tree, which keeps the last value.
  expect_errors<Strict>({
      {R"({"name":"n","other":1})",
       "unknown field `other`, expected one of `name`, `note`, `counts` at line 1 column 19"},
      {R"({"name":"n","counts":{"a":1,"a":2}})", "duplicate field `a` at line 1 column 31"},
  });
}

TEST(JsonRecords, EnumerationObjectForm) {
  auto t = json::read<Task>(R"({"id":"a","created_at_ms":1,"state":{"delivered":null}})");
  ASSERT_TRUE(t) << t.error().text();
  EXPECT_EQ(t->state, State::Delivered);
  EXPECT_FALSE(json::read<Task>(R"({"id":"a","created_at_ms":1,"state":{"delivered":1}})"));
  EXPECT_EQ(json::wire_name(State::Completed), "completed");
  EXPECT_EQ(json::from_wire_name<State>("failed"), State::Failed);
}

TEST(JsonNumbers, WidthsAndKinds) {
  // Two wordings are at stake. An integer that does not fit the member is an invalid value; a
  // number read as floating point is an invalid type, even 1.0 or 1e3. 18446744073709551616 is one
  // above the uint64_t maximum and -9223372036854775809 one below the int64_t minimum, so both are
  // read as floating point and fall in the second group.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"u32":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"u32":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"u32":1.5})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"u32":1.0})", "invalid type: floating point `1.0`, expected u32"},
      {R"({"u32":1e3})", "invalid type: floating point `1000.0`, expected u32"},
      {R"({"u64":18446744073709551616})", "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {R"({"u8":256})", "invalid value: integer `256`, expected u8"},
      {R"({"u16":65536})", "invalid value: integer `65536`, expected u16"},
      {R"({"i32":-2147483649})", "invalid value: integer `-2147483649`, expected i32"},
      {R"({"i64":-9223372036854775809})", "invalid type: floating point `-9.223372036854776e18`, expected i64"},
      {R"({"u32":"1"})", "invalid type: string \"1\", expected u32"},
      {R"({"u32":true})", "invalid type: boolean `true`, expected u32"},
      {R"({"f32":"x"})", "invalid type: string \"x\", expected f32"},
  };
  for (const auto& [text, want] : cases) {
    auto r = json::read<Widths>(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().message, want) << text;
  }
  auto ok = json::read<Widths>(
      R"({"u8":255,"u16":65535,"u32":4294967295,"u64":18446744073709551615,"i64":-9223372036854775808,"i32":-5,"f64":7})");
  ASSERT_TRUE(ok) << ok.error().text();
  EXPECT_EQ(ok->u64, std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(ok->i64, std::numeric_limits<int64_t>::min());
  EXPECT_EQ(ok->f64, 7.0);
}

TEST(JsonNumbers, FloatsAreShortestAndRoundTrip) {
  // Whole doubles keep a .0 or an exponent, which makes them read back as floating point. 0.1 +
  // 0.2 is not the double nearest to 0.3, so it needs seventeen digits.
  const std::vector<std::pair<double, std::string>> doubles = {
      {1.0, "1.0"},
      {1.5, "1.5"},
      {-0.25, "-0.25"},
      {1e21, "1e21"},
      {1e-7, "1e-7"},
      {0.001, "0.001"},
      {123456.0, "123456.0"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1.8446744073709552e19, "1.8446744073709552e19"},
  };
  for (const auto& [value, want] : doubles) EXPECT_EQ(json::format_double(value), want);
  // Includes the largest float, the smallest subnormal and 2 to the 24th, past which a float can
  // no longer hold each integer.
  for (float f : {0.1f, 1.0f / 3.0f, 3.4028235e38f, 1e-45f, 16777216.0f, -2.5f}) {
    const std::string text = json::format_float(f);
    auto back = json::read<float>(text);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(*back, f) << text;
  }
  // Formatted through double, this value would come out as 0.10000000149011612.
  EXPECT_EQ(json::format_float(0.1f), "0.1");
  // Non-finite numbers are an error, never written as null.
  Widths w;
  w.f64 = std::nan("");
  auto bad = json::write(w);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "non-finite number cannot be written");
  // f64 is made finite again so that the next failure can come from f32 alone.
  w.f64 = 2;
  w.f32 = std::numeric_limits<float>::infinity();
  EXPECT_FALSE(json::write_pretty(w));
}

TEST(JsonTagged, Internal) {
  Command c = Send{"terminal-2", "hi"};
  EXPECT_EQ(json::write(c), R"({"kind":"send","to":"terminal-2","prompt":"hi"})");
  // The tag comes after the members, so they cannot be read as a Send until the object has been
  // searched for it. The unknown extra is skipped because Send does not deny unknown members.
  auto back = json::read<Command>(R"({"prompt":"hi","to":"t","kind":"send","extra":1})");
  ASSERT_TRUE(back);
  // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(std::get<Send>(*back), (Send{"t", "hi"}));
  EXPECT_EQ(json::write(Command{Peers{}}), R"({"kind":"peers"})");
  EXPECT_EQ(json::Codec<Command>::name_of(c), "send");
  // The tag is settled before the members, so {"to":"x"} reports kind and not the equally missing
  // prompt. Once the tag is good, the errors are those of Send itself.
  expect_errors<Command>({
      {R"({"kind":"nope"})", "unknown variant `nope`, expected `peers` or `send` at line 1 column 14"},
      {R"({"to":"x"})", "missing field `kind` at line 1 column 10"},
      {R"({"kind":"send","kind":"send","to":"a","prompt":"b"})", "duplicate field `kind` at line 1 column 21"},
      {R"({"kind":5})", "invalid type: integer `5`, expected variant identifier at line 1 column 9"},
      {R"({"kind":"send","to":"a"})", "missing field `prompt` at line 1 column 24"},
      {R"([1])", "invalid type: sequence, expected internally tagged enum Command at line 1 column 3"},
  });
}

TEST(JsonTagged, Adjacent) {
  EXPECT_EQ(json::write(Message{Ping{}}), R"({"kind":"ping"})");
  EXPECT_EQ(json::write(Message{Send{"a", "b"}}), R"({"kind":"send","payload":{"to":"a","prompt":"b"}})");
  EXPECT_EQ(json::write(Message{std::string("n")}), R"({"kind":"note","payload":"n"})");
  // A null payload is accepted for a unit alternative, here ahead of the tag that gives it
  // meaning.
  auto ping = json::read<Message>(R"({"payload":null,"kind":"ping"})");
  ASSERT_TRUE(ping);
  EXPECT_TRUE(std::holds_alternative<Ping>(*ping));
  auto send = json::read<Message>(R"({"payload":{"prompt":"b","to":"a"},"kind":"send"})");
  ASSERT_TRUE(send);
  EXPECT_EQ(std::get<Send>(*send).to, "a");
  // Send cannot do without a payload, while for Ping even an empty object is refused as one. An
  // unknown tag is reported whatever its payload holds.
  expect_errors<Message>({
      {R"({"kind":"send"})", "missing field `payload` at line 1 column 15"},
      {R"({"kind":"send","payload":[1]})",
       "invalid type: sequence, expected struct variant Command::Send at line 1 column 28"},
      {R"({"kind":"ping","payload":{}})", "invalid type: map, expected unit variant at line 1 column 27"},
      {R"({"kind":"x","payload":1})",
       "unknown variant `x`, expected one of `ping`, `send`, `note` at line 1 column 11"},
  });
}

TEST(JsonTagged, External) {
  EXPECT_EQ(json::write(Outcome{Ping{}}), R"("ping")");
  EXPECT_EQ(json::write(Outcome{Send{"a", "b"}}), R"({"send":{"to":"a","prompt":"b"}})");
  // Reading also takes this object form for a unit alternative, though the writer gives the bare
  // name.
  auto p = json::read<Outcome>(R"({"ping":null})");
  ASSERT_TRUE(p);
  EXPECT_TRUE(std::holds_alternative<Ping>(*p));
  auto s = json::read<Outcome>(R"({"send":{"to":"a","prompt":"b"}})");
  ASSERT_TRUE(s);
  // A bare name is refused for Send because it leaves no place for the members. An object must
  // have one member, whose key names the alternative, so two are refused before either name is
  // looked up.
  expect_errors<Outcome>({
      {R"("send")", "invalid type: unit variant, expected struct variant Command::Send at line 1 column 6"},
      {R"({"a":1,"b":2})", "invalid type: map, expected enum Outcome at line 1 column 13"},
  });
}

TEST(JsonRaw, CapturesValueTextByteForByte) {
  // The spaces inside the braces, the 2.50 and the escape for A would all be lost if the value
  // were decoded and written again. The spaces around the value are not part of it.
  const std::string text = R"({"payload": { "b" : [1, 2.50,"\u0041"] } ,"kind":"k"})";
  auto c = json::read<Captured>(text);
  ASSERT_TRUE(c) << c.error().text();
  EXPECT_EQ(c->payload.text, R"({ "b" : [1, 2.50,"\u0041"] })");
  EXPECT_EQ(json::write(*c), R"({"kind":"k","payload":{ "b" : [1, 2.50,"\u0041"] }})");
}

TEST(JsonTree, LastRepeatWinsAndOrderKept) {
  auto tree = json::parse_tree(R"({"z":1,"a":2,"z":3})");
  ASSERT_TRUE(tree);
  EXPECT_EQ((*tree)["z"], 3);
  // z keeps the place of its first appearance and takes the value of its last.
  EXPECT_EQ(json::write(*tree).value(), R"({"z":3,"a":2})");
  EXPECT_EQ(json::write_pretty(json::Tree::object()).value(), "{}");
}

TEST(JsonTree, TypedValuesThroughTrees) {
  Task t{"a", 1, State::Pending, std::nullopt, 4, 99};
  auto tree = json::to_tree(t);
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->begin().key(), "id");
  auto back = json::from_tree<Task>(*tree);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, t);
  // A value read from a tree has no text, so its errors carry no position.
  (*tree)["round"] = "x";
  auto bad = json::from_tree<Task>(*tree);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "invalid type: string \"x\", expected u32");
  // A tree can hold a NaN; the refusal comes when it is written.
  json::Tree nan = json::Tree::array({std::nan("")});
  EXPECT_FALSE(json::write(nan));
}

}  // namespace

namespace {

// The two element widths show that the range is checked by type: 256 fits wide and is refused in
// data.
struct Bytes {
  std::vector<uint8_t> data;
  std::vector<uint32_t> wide;
};

}  // namespace

template <>
struct json::Describe<Bytes> {
  static constexpr auto record = json::record<Bytes>("Bytes", json::field("data", &Bytes::data, json::Default),
                                                     json::field("wide", &Bytes::wide, json::Default));
};

namespace {

TEST(JsonBytes, PackedArraysReadLikeAnyOther) {
  auto b = json::read<Bytes>(R"({"data":[0, 27,91 ,255],"wide":[1,22,333]})");
  ASSERT_TRUE(b) << b.error().text();
  EXPECT_EQ(b->data, (std::vector<uint8_t>{0, 27, 91, 255}));
  EXPECT_EQ(b->wide, (std::vector<uint32_t>{1, 22, 333}));
  EXPECT_EQ(json::write(*b), R"({"data":[0,27,91,255],"wide":[1,22,333]})");
  EXPECT_EQ(json::write_pretty(Bytes{{1, 2}, {}}), "{\n  \"data\": [\n    1,\n    2\n  ],\n  \"wide\": []\n}");
  // Faults inside packed arrays are named at the element that holds them.
  expect_errors<Bytes>({
      {R"({"data":[1,256,3]})", "invalid value: integer `256`, expected u8 at line 1 column 14"},
      {R"({"data":[1,2,1000]})", "invalid value: integer `1000`, expected u8 at line 1 column 17"},
      {R"({"data":[1,-2]})", "invalid value: integer `-2`, expected u8 at line 1 column 13"},
      {R"({"data":[1,01]})", "expected `,` or `]` at line 1 column 13"},
      {R"({"data":[1,2,]})", "trailing comma at line 1 column 14"},
      {R"({"data":[1,2.5]})", "invalid type: floating point `2.5`, expected u8 at line 1 column 14"},
  });
  // Every byte value survives, and a generic tree sees the same numbers.
  Bytes all;
  // The counter is an int because a uint8_t would wrap after 255 and the loop would not end.
  for (int v = 0; v < 256; ++v) all.data.push_back(static_cast<uint8_t>(v));
  const std::string text = json::write(all);
  auto back = json::read<Bytes>(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->data, all.data);
  auto tree = json::parse_tree(text);
  ASSERT_TRUE(tree);
  EXPECT_EQ((*tree)["data"][200], 200);
  EXPECT_EQ((*tree)["data"].size(), 256u);
}

}  // namespace

namespace {

// The packed-array scanner works on sixteen-byte blocks; every length and
// every place of the closing bracket relative to a block (and to the end of
// the text) must read the same as the element-by-element path.
TEST(JsonBytes, PackedScannerAgreesAtEveryLengthAndOffset) {
  for (size_t count = 1; count <= 70; ++count) {
    std::vector<uint8_t> want;
    std::string body;
    for (size_t k = 0; k < count; ++k) {
      // 97 is odd, so the values do not repeat within a run, and count shifts where they start.
      // For a count of 2 they are 26 and 123.
      const uint8_t v = static_cast<uint8_t>((k * 97 + count * 13) % 256);
      want.push_back(v);
      if (k) body += ',';
      body += std::to_string(v);
    }
    // Without a suffix the text ends at the bracket; 17 spaces leave more than a whole block after
    // it.
    for (const std::string& suffix : {std::string(), std::string("   "), std::string(17, ' ')}) {
      const std::string text = "[" + body + "]" + suffix;
      auto got = json::read<std::vector<uint8_t>>(text);
      ASSERT_TRUE(got) << text << ": " << got.error().text();
      EXPECT_EQ(*got, want) << text;
      auto tree = json::parse_tree(text);
      ASSERT_TRUE(tree);
      EXPECT_EQ(tree->size(), count);
      EXPECT_EQ((*tree)[count - 1], want.back());
    }
  }
}

// The scanner checks whole blocks through bit masks carried from one block
// to the next: an element, good or bad, must read the same wherever it
// falls, across a block's edge included.
TEST(JsonBytes, PackedScannerReadsEveryElementAtEveryPlace) {
  for (size_t before = 0; before < 70; ++before) {
    std::string head = "[";
    // Mixing two-byte and three-byte entries moves the tested element around within a block. With
    // before at 5 the head is 14 bytes long, so a three-digit element covers offsets 14 to 16 and
    // crosses a sixteen-byte edge.
    for (size_t k = 0; k < before; ++k) head += k % 3 == 0 ? "7," : "42,";
    for (const char* good : {"0", "9", "10", "100", "255"}) {
      const std::string text = head + good + ",3]";
      auto got = json::read<std::vector<uint8_t>>(text);
      ASSERT_TRUE(got) << text << ": " << got.error().text();
      ASSERT_EQ(got->size(), before + 2) << text;
      EXPECT_EQ((*got)[before], std::stoi(good)) << text;
    }
    // Leading zeros and the empty element break the grammar, whereas 1234 and 256 are good numbers
    // too large for a byte. That is why uint32_t accepts those two and refuses the rest.
    for (const char* bad : {"00", "01", "0012", "", "1234", "256"}) {
      const std::string text = head + bad + ",3]";
      EXPECT_FALSE(json::read<std::vector<uint8_t>>(text)) << text;
      auto wide = json::read<std::vector<uint32_t>>(text);
      EXPECT_EQ(wide.has_value(), std::string_view(bad) == "1234" || std::string_view(bad) == "256") << text;
    }
  }
}

// Byte arrays are written eight values at a time with a tail after them:
// every length around those steps writes the plain JSON text.
TEST(JsonBytes, WritesEveryLengthAsPlainText) {
  // Twenty gives two full steps of eight and a tail of four; zero covers the empty array.
  for (size_t size = 0; size <= 20; ++size) {
    std::vector<uint8_t> values;
    std::string want = "[";
    for (size_t k = 0; k < size; ++k) {
      // The values run 5, 94, 183, 16 and so on, mixing one, two and three digits.
      values.push_back(static_cast<uint8_t>((k * 89 + 5) % 256));
      want += (k ? "," : "") + std::to_string(values.back());
    }
    want += "]";
    EXPECT_EQ(json::write(values), want);
  }
}

TEST(JsonBytes, PackedScannerLeavesFaultsToTheCarefulPath) {
  // These are 30 bytes, 31 with the opening bracket, so whatever is appended starts at column 32.
  // 0012 fails at its second zero, column 33, as a syntax fault; 1234 is read whole and fails at
  // its last digit, column 35, as a range fault.
  const std::string long_run = "1,2,3,4,5,6,7,8,9,10,11,12,13,";
  expect_errors<std::vector<uint8_t>>({
      {"[" + long_run + "0012]", "expected `,` or `]` at line 1 column 33"},
      {"[" + long_run + "1234]", "invalid value: integer `1234`, expected u8 at line 1 column 35"},
      {"[" + long_run + ",5]", "expected value at line 1 column 32"},
      {"[" + long_run + "5,]", "trailing comma at line 1 column 34"},
      {"[" + long_run + "999]", "invalid value: integer `999`, expected u8 at line 1 column 34"},
      {"[" + long_run + "5", "EOF while parsing a list at line 1 column 32"},
      {"[" + long_run + "5}", "expected `,` or `]` at line 1 column 33"},
  });
  // Blanks follow a long tight run, so the array changes form midway; the last element shows that
  // it was read to its end.
  auto spaced = json::read<std::vector<uint8_t>>("[" + long_run + " 7 , 8 ]");
  ASSERT_TRUE(spaced);
  EXPECT_EQ(spaced->back(), 8);
}

}  // namespace
