/*
 * Pins the JSON form of the canvas records: the exact text written, the texts accepted and the
 * exact error for each refused one. Accepted texts are compared through what they write back, so
 * an object that leaves fields out and its array form must come out as the same full object. The
 * last test covers the diagnostic text, which is separate from the JSON.
 */
#include "bridge_wire/canvas.h"

#include <gtest/gtest.h>

#include <string>

#include "bridge_wire/debug_text.h"
#include "bridge_wire/testing/test_util.h"

namespace bridge_wire {
namespace {

using testing::expect_reads;
using testing::expect_round_trip;
using testing::Match;
using testing::read_error;
using testing::ReadCase;

TEST(CanvasRecords, WriteEveryFieldAbsentOnesAsNull) {
  EXPECT_EQ(json::write(RecruitSpec{"Ada", {}, {}, {}}), R"({"name":"Ada","preset":null,"role":null,"replace":null})");
  // An empty content is a present value and is written as "", whereas an absent one is written as
  // null.
  EXPECT_EQ(json::write(NoteCreateSpec{"Plan", ""}), R"({"name":"Plan","content":""})");
  EXPECT_EQ(json::write(PortalCreateSpec{"https://x", {}, PortalSize{1280, 800}, {}}),
            R"({"url":"https://x","name":null,"size":[1280,800],"simulator":null})");
  expect_round_trip<RecruitSpec>(R"({"name":"Ada","preset":"codex","role":"r","replace":"Bo"})");
  expect_round_trip<ConnectSpec>(R"({"from":"Ada","to":"note-3"})");
  expect_round_trip<NoteCreateSpec>(R"({"name":"Plan","content":null})");
  // The two sides are the ends of the uint32_t range, so neither 0 nor 4294967295 may be refused
  // or altered on the way through.
  expect_round_trip<PortalCreateSpec>(R"({"url":"u","name":"n","size":[0,4294967295],"simulator":"iphone"})");
  expect_round_trip<Recruited>(R"({"id":"terminal-9","name":"Ada","replaced":false})");
  expect_round_trip<NamedRef>(R"({"id":"note-3","name":"Plan"})");
}

TEST(CanvasRecords, Reading) {
  // With true, the second text is what the record writes after reading the first; with false, it
  // is the reader's error. Unknown fields are skipped, but a repeated one is refused, and an array
  // needs all four elements even where the object form could leave them out.
  const ReadCase recruit_cases[] = {
      {R"({"name":"Ada"})", R"({"name":"Ada","preset":null,"role":null,"replace":null})", true},
      {R"(["Ada",null,null,null])", R"({"name":"Ada","preset":null,"role":null,"replace":null})", true},
      {R"({"name":"Ada","from_newer_tool":[1]})", R"({"name":"Ada","preset":null,"role":null,"replace":null})", true},
      {R"(["Ada",null,null])", "invalid length 3, expected struct RecruitSpec with 4 elements", false},
      {R"(["Ada",null,null,null,null])", "invalid length 5, expected struct RecruitSpec with 4 elements", false},
      {R"(["Ada"])", "invalid length 1, expected struct RecruitSpec with 4 elements", false},
      {R"({"name":"Ada","name":"Bo"})", "duplicate field `name`", false},
      {R"({"preset":"codex"})", "missing field `name`", false},
      {R"({"name":1})", "invalid type: integer `1`, expected a string", false},
      {R"("Ada")", "invalid type: string \"Ada\", expected struct RecruitSpec", false},
  };
  expect_reads<RecruitSpec>(recruit_cases);

  // Unlike an absent optional, a missing plain bool is an error, although the struct gives it a
  // default.
  EXPECT_EQ(read_error<Recruited>(R"({"id":"terminal-1","name":"a"})"), "missing field `replaced`");
  EXPECT_EQ(read_error<Recruited>(R"({"id":"terminal-1","name":"a","replaced":"no"})"),
            "invalid type: string \"no\", expected a boolean");
  EXPECT_EQ(read_error<NamedRef>(R"({"name":"a"})"), "missing field `id`");
  EXPECT_EQ(read_error<NamedRef>(R"(["a"])"), "invalid length 1, expected struct NamedRef with 2 elements");
  EXPECT_EQ(read_error<ConnectSpec>(R"(["a","b","c"])"),
            "invalid length 3, expected struct ConnectSpec with 2 elements");
  EXPECT_EQ(read_error<NoteCreateSpec>(R"(["n"])"), "invalid length 1, expected struct NoteCreateSpec with 2 elements");
  // The null holds the second place, so the length is 2 and the read succeeds where the
  // one-element array above fails.
  EXPECT_TRUE(json::read<NoteCreateSpec>(R"(["n",null])"));
}

TEST(CanvasRecords, PortalSize) {
  auto r = json::read<PortalCreateSpec>(R"({"url":"u","size":[1280,800]})");
  // ASSERT, not EXPECT: the next line dereferences the result, so a failed read must end the test
  // here.
  ASSERT_TRUE(r);
  EXPECT_EQ(r->size, (PortalSize{1280, 800}));
  // The bridge, not the reader, refuses a side below 100.
  EXPECT_TRUE(json::read<PortalCreateSpec>(R"({"url":"u","size":[99,800]})"));
  EXPECT_TRUE(json::read<PortalCreateSpec>(R"(["u",null,[100,8192],null])"));
  struct Case {
    const char* text;
    const char* error;
  };
  // The shape is checked first, then the length, then each number. A fraction is a wrong type,
  // while -1 and 4294967296, one past the largest uint32_t, are integers with a wrong value.
  const Case cases[] = {
      {R"({"url":"u","size":[1280]})", "invalid length 1, expected an array of length 2"},
      {R"({"url":"u","size":[1280,800,1]})", "invalid length 3, expected an array of length 2"},
      {R"({"url":"u","size":[-1,800]})", "invalid value: integer `-1`, expected u32"},
      {R"({"url":"u","size":[1,4294967296]})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"url":"u","size":[1.5,2]})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"url":"u","size":{"width":1,"height":2}})", "invalid type: map, expected an array of length 2"},
      {R"(["u",null,null])", "invalid length 3, expected struct PortalCreateSpec with 4 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error<PortalCreateSpec>(c.text), c.error) << c.text;
}

TEST(CanvasRecords, DiagnosticForm) {
  // Here an absent optional shows as None and a present one is wrapped in Some, unlike the null
  // and bare value of the JSON.
  EXPECT_EQ(debug_text(RecruitSpec{"Ada", "codex", {}, {}}),
            "RecruitSpec { name: \"Ada\", preset: Some(\"codex\"), role: None, replace: None }");
  EXPECT_EQ(
      debug_text(PortalCreateSpec{"u", {}, PortalSize{1, 2}, {}}),
      "PortalCreateSpec { url: \"u\", name: None, size: Some(PortalSize { width: 1, height: 2 }), simulator: None }");
}

}  // namespace
}  // namespace bridge_wire
