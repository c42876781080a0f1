/*
 * Pins the JSON text of task results, task summaries and forwarded tasks, together with the exact
 * wording of refusals. Texts that are written back as they were read go through expect_round_trip;
 * where reading accepts more forms than writing produces, json::read and json::write are called
 * separately. The summary tests splice the two shared sample texts into larger objects, so a
 * change to either constant reaches several expectations.
 */
#include "bridge_wire/task_result.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "bridge_wire/debug_text.h"
#include "bridge_wire/testing/test_util.h"

namespace bridge_wire {
namespace {

using testing::expect_round_trip;
using testing::read_error;

// The time is 2^64 - 1, the largest uint64_t, which a detour through a double would round.
// by_korvale is left out, so reading this also exercises its default of false.
constexpr const char* kResult =
    R"({"task_id":"task-1","sender":"terminal-1","recipient":"terminal-2","completed_at_ms":18446744073709551615,"state":"failed","content":"cancelled by a"})";
// Holds just the members the table neither omits nor defaults, in table order, so it can be
// embedded in a summary and still be written back unchanged.
constexpr const char* kDelivery =
    R"({"id":"task-1","sender":"terminal-1","recipient":"terminal-2","created_at_ms":1,"state":"pending","prompt":"p"})";

TEST(TaskResult, RoundTripsAndRefuses) {
  const TaskResult r = expect_round_trip<TaskResult>(kResult);
  EXPECT_EQ(r.completed_at_ms, UINT64_MAX);
  EXPECT_EQ(r.state, TaskState::Failed);
  expect_round_trip<TaskResult>(
      R"({"task_id":"t","sender":"s","recipient":"r","completed_at_ms":0,"state":"completed","content":""})");
  // The array form is matched by position and is only a way in: writing gives the object form. Six
  // elements are enough because the seventh, by_korvale, has a default.
  EXPECT_EQ(json::write(*json::read<TaskResult>(R"(["t","s","r",0,"completed","c"])")),
            R"({"task_id":"t","sender":"s","recipient":"r","completed_at_ms":0,"state":"completed","content":"c"})");

  // One element short of content, which has no default. The message names the full count of 7, not
  // the 6 that would have sufficed.
  EXPECT_EQ(read_error<TaskResult>(R"(["t","s","r",0,"completed"])"),
            "invalid length 5, expected struct TaskResult with 7 elements");
  EXPECT_EQ(read_error<TaskResult>(R"(["t","s","r",0,"completed","c",true,1])"),
            "invalid length 8, expected struct TaskResult with 7 elements");
  // A failure of Korvale's own says so; one its recipient reported does not.
  const TaskResult own = expect_round_trip<TaskResult>(
      R"({"task_id":"t","sender":"s","recipient":"r","completed_at_ms":0,"state":"failed","content":"c","by_korvale":true})");
  EXPECT_TRUE(own.by_korvale);
  EXPECT_FALSE(json::read<TaskResult>(kResult)->by_korvale);
  // Only by_korvale is marked json::Default, so the zero initializer of completed_at_ms does not
  // make that member optional in JSON.
  EXPECT_EQ(read_error<TaskResult>(R"({"task_id":"t","sender":"s","recipient":"r","state":"failed","content":"c"})"),
            "missing field `completed_at_ms`");
  EXPECT_EQ(read_error<TaskResult>(
                R"({"task_id":"t","sender":"s","recipient":"r","completed_at_ms":-5,"state":"failed","content":"c"})"),
            "invalid value: integer `-5`, expected u64");
}

TEST(TaskSummary, Shapes) {
  // An absent result is written as null while an absent forwarded is left out, since only the
  // latter is marked OmitAbsent.
  const std::string plain = std::string(R"({"delivery":)") + kDelivery + R"(,"result":null,"result_unread":false})";
  const TaskSummary s = expect_round_trip<TaskSummary>(plain);
  EXPECT_FALSE(s.result || s.forwarded);

  const std::string queued =
      std::string(R"({"delivery":)") + kDelivery +
      R"(,"result":null,"result_unread":false,"forwarded":{"machine":"box","state":"queued","waiting":"box is asleep"}})";
  EXPECT_EQ(expect_round_trip<TaskSummary>(queued).forwarded->waiting, "box is asleep");

  const std::string done =
      std::string(R"({"delivery":)") + kDelivery + R"(,"result":)" + kResult + R"(,"result_unread":true})";
  EXPECT_TRUE(expect_round_trip<TaskSummary>(done).result_unread);

  // result may be missing or null; result_unread may not.
  auto no_result = json::read<TaskSummary>(std::string(R"({"result_unread":false,"delivery":)") + kDelivery + "}");
  // Stops the test before the value is dereferenced below. The streamed text is evaluated only on
  // failure, so error() is not called after a successful read.
  ASSERT_TRUE(no_result) << no_result.error().text();
  // The input had result_unread first and no result; the output is back in table order with the
  // null filled in.
  EXPECT_EQ(json::write(*no_result), plain);
  EXPECT_EQ(read_error<TaskSummary>(std::string(R"({"result":null,"delivery":)") + kDelivery + "}"),
            "missing field `result_unread`");
  EXPECT_EQ(read_error<TaskSummary>(std::string(R"({"result_unread":"no","delivery":)") + kDelivery + "}"),
            "invalid type: string \"no\", expected a boolean");

  // Array form: three to five elements.
  EXPECT_TRUE(json::read<TaskSummary>(std::string("[") + kDelivery + ",null,false]"));
  // Records nest in array form too: here the forwarded task gives machine and state and leaves off
  // waiting.
  EXPECT_TRUE(json::read<TaskSummary>(std::string("[") + kDelivery + R"(,null,false,["m","forwarded"]])"));
  // The null holds the place of forwarded, so that true lands in the fifth position, handed_out.
  EXPECT_TRUE(json::read<TaskSummary>(std::string("[") + kDelivery + ",null,false,null,true]")->handed_out);
  EXPECT_EQ(read_error<TaskSummary>(std::string("[") + kDelivery + ",null]"),
            "invalid length 2, expected struct TaskSummary with 5 elements");
  EXPECT_EQ(read_error<TaskSummary>(std::string("[") + kDelivery + ",null,false,null,true,1]"),
            "invalid length 6, expected struct TaskSummary with 5 elements");
}

TEST(ForwardedTask, StatesAndForms) {
  struct Case {
    const char* text;
    ForwardedState state;
    const char* written;
  };
  // Names match by exact case, so "Queued" falls back to Unknown and is written as "unknown"; the
  // name that was read is not kept. A state may also come as an object with the name as its key,
  // holding null or an empty object.
  const Case cases[] = {
      {R"({"machine":"m","state":"queued"})", ForwardedState::Queued, R"({"machine":"m","state":"queued"})"},
      {R"({"machine":"m","state":"forwarded","waiting":null})", ForwardedState::Forwarded,
       R"({"machine":"m","state":"forwarded"})"},
      {R"({"machine":"m","state":"Queued"})", ForwardedState::Unknown, R"({"machine":"m","state":"unknown"})"},
      {R"({"machine":"m","state":"waiting"})", ForwardedState::Unknown, R"({"machine":"m","state":"unknown"})"},
      {R"({"machine":"m","state":"unknown"})", ForwardedState::Unknown, R"({"machine":"m","state":"unknown"})"},
      {R"({"machine":"m","state":{"queued":null}})", ForwardedState::Queued, R"({"machine":"m","state":"queued"})"},
      {R"({"machine":"m","state":{"forwarded":{}}})", ForwardedState::Forwarded,
       R"({"machine":"m","state":"forwarded"})"},
      {R"(["local","queued"])", ForwardedState::Queued, R"({"machine":"local","state":"queued"})"},
      {R"(["m","queued","note"])", ForwardedState::Queued, R"({"machine":"m","state":"queued","waiting":"note"})"},
  };
  for (const auto& c : cases) {
    auto r = json::read<ForwardedTask>(c.text);
    ASSERT_TRUE(r) << c.text << ": " << r.error().text();
    EXPECT_EQ(r->state, c.state) << c.text;
    EXPECT_EQ(json::write(*r), c.written) << c.text;
  }
  // The fallback covers unfamiliar names only; a value of the wrong type is still refused.
  EXPECT_EQ(read_error<ForwardedTask>(R"({"machine":"m","state":3})"),
            "invalid type: integer `3`, expected enum ForwardedState");
  EXPECT_EQ(read_error<ForwardedTask>(R"({"machine":"m"})"), "missing field `state`");
  EXPECT_EQ(read_error<ForwardedTask>(R"(["m"])"), "invalid length 1, expected struct ForwardedTask with 3 elements");
  EXPECT_EQ(read_error<ForwardedTask>(R"(["m","queued",null,1])"),
            "invalid length 4, expected struct ForwardedTask with 3 elements");
}

TEST(TaskSummary, DiagnosticForm) {
  const TaskSummary s{TaskDelivery{"t", "a", "b", 1, TaskState::Delivered, "p"}, std::nullopt, false,
                      ForwardedTask{"m", ForwardedState::Queued, std::nullopt}};
  const std::string text = debug_text(s);
  EXPECT_TRUE(text.starts_with("TaskSummary { delivery: TaskDelivery { id: \"t\"")) << text;
  // Unlike the JSON, the diagnostic form shows absent members as None and keeps a false
  // handed_out.
  EXPECT_TRUE(
      text.ends_with("result: None, result_unread: false, forwarded: Some(ForwardedTask { machine: \"m\", state: "
                     "Queued, waiting: None }), handed_out: false }"))
      << text;
}

}  // namespace
}  // namespace bridge_wire
