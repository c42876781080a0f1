// The description features beyond plain records: exact array forms, checks,
// newtypes, named variants, union array forms, index tags, enumeration
// options and floats written as null.
#include "platform/json/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace {

// The worked example of describe.h, kept true by a test.
struct NoteMoved {
  std::string note_id;
  double x = 0;
  double y = 0;
  std::optional<std::string> layer;
  std::vector<std::string> tags;
  // OmitDefault compares with this 1, so a revision of 1 disappears from the text and a reader
  // restores it from here.
  std::uint32_t revision = 1;
  friend bool operator==(const NoteMoved&, const NoteMoved&) = default;
};

// y is optional but has no OmitAbsent flag, and the exact array form still demands a place for it:
// [1,null] reads, [1] does not.
struct Point {
  int32_t x = 0;
  std::optional<int32_t> y;
};

struct Port {
  uint32_t number = 0;
};

struct Create {
  std::string name;
  uint16_t columns = 80;
};
// List and Refresh are both empty; only their alternatives in the union's description make them
// travel differently.
struct List {};
struct Refresh {};
struct Named {
  std::string payload;
};
using Operation = std::variant<Create, List, Refresh, Named>;  // adjacent, named variants

struct Bell {};
struct Status {
  std::string state;
  std::optional<std::string> reason;
};
using Event = std::variant<Status, Bell>;  // internal, with array form and index tags

enum class Level {
  Low,
  High,
  Unknown
};
enum class Strict {
  A,
  B
};

struct Measure {
  double value = 0;
  std::optional<double> spare;
};

}  // namespace

template <>
struct json::Describe<NoteMoved> {
  using T = NoteMoved;
  // OmitEmpty and OmitDefault are each paired with Default. Without it the reader would refuse, as
  // a missing field, the very text the writer makes when tags is empty or revision is 1.
  static constexpr auto record = json::record<T>(
      "NoteMoved", json::field("note_id", &T::note_id), json::field("x", &T::x), json::field("y", &T::y),
      json::field("layer", &T::layer, json::OmitAbsent), json::field("tags", &T::tags, json::Default | json::OmitEmpty),
      json::field("revision", &T::revision, json::Default | json::OmitDefault));
};

template <>
struct json::Describe<Point> {
  static constexpr auto record =
      json::record<Point>("Point", json::field("x", &Point::x), json::field("y", &Point::y)).with_exact_array_form();
};
template <>
struct json::Describe<Port> {
  static constexpr auto record = json::record<Port>("Port", json::field("number", &Port::number));
  // Zero is a valid uint32_t, so the member itself reads without error; the refusal comes from the
  // text returned here, and nullopt accepts the value.
  static std::optional<std::string> check(const Port& p) {
    if (p.number == 0) return "port 0 cannot be used";
    return std::nullopt;
  }
};
template <>
struct json::Describe<Create> {
  // Default without OmitDefault is one-sided: a missing columns reads as 80, yet 80 is still
  // written out.
  static constexpr auto record = json::record<Create>("Create", json::field("name", &Create::name),
                                                      json::field("columns", &Create::columns, json::Default));
};
template <>
struct json::Describe<List> {
  static constexpr auto record = json::record<List>("List");
};
template <>
struct json::Describe<Refresh> {
  static constexpr auto record = json::record<Refresh>("Refresh");
};
template <>
struct json::Describe<Named> {
  // Named has no object of its own: it travels as the bare string, and a wrong type is reported as
  // "expected a string".
  static constexpr auto transparent = &Named::payload;
};
template <>
struct json::Describe<Operation> {
  // The names given with as() appear in errors such as "struct variant Operation::Create".
  // carrying_object() turns the fieldless Refresh from a unit into a struct, so its payload {} is
  // written and also required when read.
  static constexpr auto tagged =
      json::adjacently_tagged<Operation>(
          "Operation", "op", "payload", json::alt<Create>("create").as("Create"), json::alt<List>("list").as("List"),
          json::alt<Refresh>("refresh").as("Refresh").carrying_object(), json::alt<Named>("named").as("Named"))
          .with_array_form();
};
template <>
struct json::Describe<Bell> {
  static constexpr auto record = json::record<Bell>("Bell");
};
template <>
struct json::Describe<Status> {
  static constexpr auto record = json::record<Status>("Status", json::field("state", &Status::state),
                                                      json::field("reason", &Status::reason, json::OmitAbsent));
};
template <>
struct json::Describe<Event> {
  // Index tags count this list, not the std::variant, which holds Status first: 0 is bell and 1 is
  // status. Reordering the alternatives changes what a numeric tag means.
  static constexpr auto tagged =
      json::internally_tagged<Event>("Event", "event", json::alt<Bell>("bell"), json::alt<Status>("status"))
          .with_array_form()
          .with_index_tags();
};
template <>
struct json::Describe<Level> {
  // "unknown" is a name of its own as well as the fallback, so the text "unknown" and any
  // undescribed name both read as Level::Unknown.
  static constexpr auto enumeration =
      json::enumeration<Level>("Level", {{Level::Low, "low"}, {Level::High, "high"}, {Level::Unknown, "unknown"}})
          .with_fallback(Level::Unknown)
          .accepting_empty_object();
};
template <>
struct json::Describe<Strict> {
  static constexpr auto enumeration =
      json::enumeration<Strict>("Strict", {{Strict::A, "a"}, {Strict::B, "b"}}).only_strings();
};
template <>
struct json::Describe<Measure> {
  static constexpr auto record =
      json::record<Measure>("Measure", json::field("value", &Measure::value, json::NonFiniteAsNull),
                            json::field("spare", &Measure::spare, json::NonFiniteAsNull));
};

namespace {

// A read that succeeds against expectation yields "(read)", so the comparison fails with a clear
// text instead of touching an error that is not there. Only the message is returned, without the
// line and column that text() adds.
std::string error_of(auto result) { return result ? std::string("(read)") : result.error().message; }

TEST(JsonDescribe, ExactArrayFormNeedsEveryMember) {
  auto p = json::read<Point>("[1,null]");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->x, 1);
  EXPECT_EQ(error_of(json::read<Point>("[1]")), "invalid length 1, expected struct Point with 2 elements");
  EXPECT_EQ(error_of(json::read<Point>("[1,2,3]")), "invalid length 3, expected struct Point with 2 elements");
}

TEST(JsonDescribe, ChecksRefuseValuesThatReadButMustNotBeUsed) {
  EXPECT_TRUE(json::read<Port>(R"({"number":8})"));
  auto bad = json::read<Port>(R"({"number":0})");
  ASSERT_FALSE(bad);
  // Column 12 is the closing brace of {"number":0}: the check's refusal is placed at the end of
  // the record, not at the offending member.
  EXPECT_EQ(bad.error().text(), "port 0 cannot be used at line 1 column 12");
  // The check also runs for records nested in a container, here the second element of the vector.
  EXPECT_EQ(error_of(json::read<std::vector<Port>>(R"([{"number":1},{"number":0}])")), "port 0 cannot be used");
}

TEST(JsonDescribe, AdjacentUnionsWithNamedVariants) {
  EXPECT_EQ(json::write(Operation{Create{"a", 80}}), R"({"op":"create","payload":{"name":"a","columns":80}})");
  EXPECT_EQ(json::write(Operation{List{}}), R"({"op":"list"})");
  EXPECT_EQ(json::write(Operation{Refresh{}}), R"({"op":"refresh","payload":{}})");
  EXPECT_EQ(json::write(Operation{Named{"n"}}), R"({"op":"named","payload":"n"})");
  auto arr = json::read<Operation>(R"(["create",{"name":"b"}])");
  ASSERT_TRUE(arr);
  EXPECT_EQ(std::get<Create>(*arr).columns, 80);
  auto named = json::read<Operation>(R"(["named","x"])");
  ASSERT_TRUE(named);
  EXPECT_EQ(std::get<Named>(*named).payload, "x");
  // A struct alternative takes its content only from an object, so ["b"] is refused for Create.
  // The array form wants exactly two elements, even for a unit: one and three both fail.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"op":"create","payload":["b"]})", "invalid type: sequence, expected struct variant Operation::Create"},
      {R"({"op":"list","payload":{}})", "invalid type: map, expected unit variant Operation::List"},
      {R"({"op":"refresh"})", "missing field `payload`"},
      {R"(["list"])", "invalid length 1, expected adjacently tagged enum Operation"},
      {R"(["list",null,1])", "invalid length 3, expected adjacently tagged enum Operation"},
      {R"({"op":"named","payload":5})", "invalid type: integer `5`, expected a string"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(error_of(json::read<Operation>(text)), want) << text;
}

TEST(JsonDescribe, InternalUnionArrayFormAndIndexTags) {
  // reason is flagged OmitAbsent, so it may be left off the end of the array; state may not.
  auto s = json::read<Event>(R"(["status","idle"])");
  ASSERT_TRUE(s);
  EXPECT_EQ(std::get<Status>(*s).state, "idle");
  EXPECT_TRUE(json::read<Event>(R"(["bell"])"));
  // An optional member written as null keeps its place in an array.
  EXPECT_EQ(error_of(json::read<Point>("[1]")), "invalid length 1, expected struct Point with 2 elements");
  // Lengths count what follows the tag, so ["status","a",null,1] has length 3. Members are read
  // before a surplus is reported, which is why the 5 in ["status",5,null,1] is the error. Likewise
  // an unknown first tag is refused before its duplicate is noticed.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"([])", "missing field `event`"},
      {R"(["status"])", "invalid length 0, expected struct variant Event::Status with 2 elements"},
      {R"(["status","a",null,1])", "invalid length 3, expected 2 elements in sequence"},
      {R"(["bell",1])", "invalid length 1, expected 0 elements in sequence"},
      {R"(["status",5,null,1])", "invalid type: integer `5`, expected a string"},
      {R"({"event":"nope","event":"bell"})", "unknown variant `nope`, expected `bell` or `status`"},
      {R"({"event":"bell","event":"bell"})", "duplicate field `event`"},
      {R"([1,"a"])", "invalid type: integer `1`, expected variant identifier"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(error_of(json::read<Event>(text)), want) << text;

  // A position as tag is taken only from a buffered value, in listed order.
  const std::string text = R"({"event":1,"state":"busy"})";
  auto doc = json::Document::parse(text);
  ASSERT_TRUE(doc);
  // The same text is read twice: as a buffered value the tag 1 selects status, while the plain
  // read further down refuses it.
  auto buffered = json::read_node<Event>(*doc, doc->root(), false, json::kBufferedValue);
  ASSERT_TRUE(buffered) << buffered.error().text();
  EXPECT_EQ(std::get<Status>(*buffered).state, "busy");
  EXPECT_EQ(error_of(json::read<Event>(text)), "invalid type: integer `1`, expected variant identifier");
  // Two alternatives allow the positions 0 and 1, so 2 is the first one out of range.
  auto wide = json::Document::parse(R"({"event":2})");
  EXPECT_EQ(error_of(json::read_node<Event>(*wide, wide->root(), false, json::kBufferedValue)),
            "invalid value: integer `2`, expected variant index 0 <= i < 2");
}

TEST(JsonDescribe, EnumerationOptions) {
  EXPECT_EQ(json::read<Level>(R"("sideways")"), Level::Unknown);
  EXPECT_EQ(json::read<Level>(R"({"high":{}})"), Level::High);
  EXPECT_EQ(json::read<Level>(R"({"low":null})"), Level::Low);
  // The name "a" is described, so it is the object form itself that is refused here.
  EXPECT_EQ(error_of(json::read<Strict>(R"({"a":null})")), "invalid type: map, expected enum Strict");
  EXPECT_EQ(error_of(json::read<Strict>(R"("c")")), "unknown variant `c`, expected `a` or `b`");
}

TEST(JsonDescribe, NonFiniteFloatsAsNull) {
  // spare holds infinity rather than being empty, so its null comes from NonFiniteAsNull and not
  // from an absent optional.
  Measure m{std::nan(""), std::numeric_limits<double>::infinity()};
  // Codec<double> alone can fail when writing; the flag on both members removes that for the whole
  // record.
  static_assert(!json::Codec<Measure>::may_fail);
  EXPECT_EQ(json::write(m), R"({"value":null,"spare":null})");
  m = Measure{1.5, 2.0};
  EXPECT_EQ(json::write(m), R"({"value":1.5,"spare":2.0})");
}

}  // namespace

namespace {

TEST(JsonDescribe, TheWorkedExampleHoldsAsWritten) {
  // layer, tags and revision stay at their defaults, and each is left out by a different flag:
  // OmitAbsent, OmitEmpty and OmitDefault.
  const NoteMoved moved{"n-1", 10, 4.5};
  EXPECT_EQ(json::write(moved).value(), R"({"note_id":"n-1","x":10.0,"y":4.5})");
  EXPECT_EQ(json::read<NoteMoved>(R"({"note_id":"n-1","x":10.0,"y":4.5})"), moved);
  // Every member differs from its default, so nothing is left out and the round trip covers all
  // six.
  const NoteMoved full{"n-2", 1, 2, "top", {"a"}, 3};
  EXPECT_EQ(json::read<NoteMoved>(json::write(full).value()), full);
  // Both note_id and y are missing; the error names note_id, which is described first. The other
  // absent members are optional or flagged Default.
  auto missing = json::read<NoteMoved>(R"({"x":1})");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "missing field `note_id`");
}

}  // namespace
