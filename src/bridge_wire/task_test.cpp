/*
 * Pins how a task and its contract are read from JSON, written back and shown as diagnostic text.
 * Tables of cases pair an input with either the text it is written back as or the exact refusal,
 * so rewording a reader's message breaks these tests. Other cases build values by position, which
 * ties them to the declaration order of the struct members as well as to the order of the JSON
 * table.
 */
#include "bridge_wire/task.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "bridge_wire/contract.h"
#include "bridge_wire/debug_text.h"
#include "bridge_wire/testing/test_util.h"

namespace bridge_wire {
namespace {

using testing::expect_round_trip;
using testing::read_error;

// Has no braces, so that a test can append members before the object is closed.
constexpr const char* kRequired =
    R"("id":"task-1f-1","sender":"terminal-1","recipient":"terminal-2","created_at_ms":5,"state":"pending","prompt":"p")";

// A non-empty extra must bring its own leading comma: task(R"(,"round":0)") puts round straight
// after the prompt. As the required members are already there, naming one again in extra makes a
// duplicate.
std::string task(const std::string& extra) { return std::string("{") + kRequired + extra + "}"; }

TEST(TaskContract, WritesOnlyTermsThatAreSet) {
  struct Case {
    TaskContract contract;
    const char* text;
  };
  // Set but empty differs from absent: TaskBudget{} is written as "budget":{}, while {} in the
  // same place leaves the member out. Likewise a max_rounds of 0 is written because it was set,
  // but an empty acceptance list and a false reroute are dropped.
  const Case cases[] = {
      {{}, "{}"},
      {{{"tests pass"}, {}, {}, {}, false}, R"({"acceptance":["tests pass"]})"},
      {{{}, TaskBudget{}, {}, Handoff{}, false}, R"({"budget":{},"handoff":{}})"},
      {{{}, TaskBudget{30, UINT64_MAX}, 0, {}, true},
       R"({"budget":{"minutes":30,"tokens":18446744073709551615},"max_rounds":0,"reroute":true})"},
      {{{"a", "b"}, TaskBudget{{}, 9}, 3, Handoff{{"src/x.cpp"}, {"keep it"}}, true},
       R"({"acceptance":["a","b"],"budget":{"tokens":9},"max_rounds":3,"handoff":{"files":["src/x.cpp"],"decisions":["keep it"]},"reroute":true})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::write(c.contract), c.text);
    // Compares the value as well as the text, so a member lost in reading shows up even where the
    // written text is right.
    EXPECT_EQ(expect_round_trip<TaskContract>(c.text), c.contract);
  }
}

TEST(TaskContract, Reading) {
  struct Case {
    const char* text;
    const char* written;  // what it writes back, or the refusal
    bool ok;
  };
  // Null stands for absent only where the member is optional: budget, handoff and max_rounds take
  // it, lists and booleans refuse it. A repeated member is refused even if its first value was
  // null. The numbers sit on the edges: 4294967296 is 2^32, one past u32, and 18446744073709551616
  // is 2^64, which no longer fits an integer and is reported as floating point. 1e2 is refused
  // too, although its value is whole. The unknown member title is skipped.
  const Case cases[] = {
      {"[]", "{}", true},
      {R"([["x"]])", R"({"acceptance":["x"]})", true},
      {R"({"reroute":true,"acceptance":["x"]})", R"({"acceptance":["x"],"reroute":true})", true},
      {R"({"reroute":false,"max_rounds":0})", R"({"max_rounds":0})", true},
      {R"({"budget":{"minutes":null}})", R"({"budget":{}})", true},
      {R"({"handoff":{"files":[]}})", R"({"handoff":{}})", true},
      {R"({"title":"x","budget":null,"handoff":null,"max_rounds":null})", "{}", true},
      {R"({"budget":{"tokens":18446744073709551615}})", R"({"budget":{"tokens":18446744073709551615}})", true},
      {R"({"acceptance":null})", "invalid type: null, expected a sequence", false},
      {R"({"handoff":{"files":null}})", "invalid type: null, expected a sequence", false},
      {R"({"reroute":null})", "invalid type: null, expected a boolean", false},
      {R"({"budget":null,"budget":{}})", "duplicate field `budget`", false},
      {R"({"budget":{},"budget":{}})", "duplicate field `budget`", false},
      {R"({"budget":{"minutes":4294967296}})", "invalid value: integer `4294967296`, expected u32", false},
      {R"({"budget":{"minutes":-1}})", "invalid value: integer `-1`, expected u32", false},
      {R"({"budget":{"minutes":1.5}})", "invalid type: floating point `1.5`, expected u32", false},
      {R"({"budget":{"minutes":1e2}})", "invalid type: floating point `100.0`, expected u32", false},
      {R"({"budget":{"tokens":18446744073709551616}})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64", false},
      {R"({"max_rounds":"3"})", "invalid type: string \"3\", expected u32", false},
      {R"([[],null,null,null,false,1])", "invalid length 6, expected struct TaskContract with 5 elements", false},
      {R"("x")", "invalid type: string \"x\", expected struct TaskContract", false},
      {R"({"budget":5})", "invalid type: integer `5`, expected struct TaskBudget", false},
      {R"({"handoff":"x"})", "invalid type: string \"x\", expected struct Handoff", false},
      {R"({"budget":[1,2,3]})", "invalid length 3, expected struct TaskBudget with 2 elements", false},
  };
  for (const auto& c : cases) {
    auto r = json::read<TaskContract>(c.text);
    if (c.ok) {
      ASSERT_TRUE(r) << c.text << ": " << r.error().text();
      EXPECT_EQ(json::write(*r), c.written) << c.text;
    } else {
      // Ends the test here if the read succeeded, since the next line needs an error to look at.
      ASSERT_FALSE(r) << c.text;
      // Compares message, the bare reason, whereas the failure output above prints text().
      EXPECT_EQ(r.error().message, c.written) << c.text;
    }
  }
}

TEST(TaskDelivery, RequiredMembersOnly) {
  const TaskDelivery t = expect_round_trip<TaskDelivery>(task(""));
  // round is a plain number rather than an optional, so a missing round and a round of 0 read the
  // same.
  EXPECT_EQ(t.round, 0u);
  EXPECT_FALSE(t.contract || t.parent || t.deadline_ms || t.held || t.rerouted || t.delivered_at_ms || t.rework_of ||
               t.replaces || t.superseded_by);
}

TEST(TaskDelivery, EveryMemberInTableOrder) {
  // Filled by position, so the order here must follow the struct. The four numbers differ (10, 1,
  // 20, 15), as do the strings, so two swapped members would change the text. The contract is
  // present but empty and must come out as {}, not vanish.
  TaskDelivery t{"task-1",
                 "terminal-1",
                 "terminal-2",
                 10,
                 TaskState::Delivered,
                 "do it",
                 TaskContract{},
                 "task-0",
                 1,
                 20,
                 "at limit",
                 "a can't take it now: x; b took it",
                 15,
                 "task-r",
                 "task-p",
                 "task-s"};
  const std::string text =
      R"({"id":"task-1","sender":"terminal-1","recipient":"terminal-2","created_at_ms":10,"state":"delivered",)"
      R"("prompt":"do it","contract":{},"parent":"task-0","round":1,"deadline_ms":20,"held":"at limit",)"
      R"("rerouted":"a can't take it now: x; b took it","delivered_at_ms":15,"rework_of":"task-r",)"
      R"("replaces":"task-p","superseded_by":"task-s"})";
  EXPECT_EQ(json::write(t), text);
  EXPECT_EQ(expect_round_trip<TaskDelivery>(text), t);
  // The pretty form follows the same omission rules: nothing is written for the unset members. It
  // indents by two spaces and ends without a newline.
  EXPECT_EQ(json::write_pretty(TaskDelivery{"a", "b", "c", 1, TaskState::Failed, "p"}),
            "{\n  \"id\": \"a\",\n  \"sender\": \"b\",\n  \"recipient\": \"c\",\n  \"created_at_ms\": 1,\n"
            "  \"state\": \"failed\",\n  \"prompt\": \"p\"\n}");
}

TEST(TaskDelivery, Reading) {
  struct Case {
    std::string text;
    const char* error;  // nullptr: reads
  };
  // Member names are matched by exact case, so "Id" and "ROUND" are skipped as unknown, whatever
  // they hold, and "Id" does not satisfy the required id. When several members are missing, the
  // first in table order is reported: id, though sender is missing as well. TaskState has no
  // fallback, so "Pending" is refused with the list of names. In the array form six elements
  // suffice, and null is fine for the optional places but not for round, the ninth.
  const Case cases[] = {
      {task(R"(,"round":0)"), nullptr},
      {task(R"(,"parent":null,"contract":null,"held":null)"), nullptr},
      {task(R"(,"Id":"x","ROUND":7,"extra":{"a":[1,{"b":2}]},"x":[[]])"), nullptr},
      {task(R"(,"state":{"pending":null})"), "duplicate field `state`"},
      {task(R"(,"round":null)"), "invalid type: null, expected u32"},
      {task(R"(,"round":4294967296)"), "invalid value: integer `4294967296`, expected u32"},
      {R"({"sender":"a","recipient":"b","created_at_ms":1,"state":"pending","prompt":"p","Id":"x"})",
       "missing field `id`"},
      {R"({"recipient":"b","prompt":"p"})", "missing field `id`"},
      {R"({"id":"a","sender":"b","recipient":"c","state":"pending"})", "missing field `created_at_ms`"},
      {R"({"id":"a","sender":"b","recipient":"c","created_at_ms":-1,"state":"pending","prompt":"p"})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"id":"a","sender":"b","recipient":"c","created_at_ms":1.5,"state":"pending","prompt":"p"})",
       "invalid type: floating point `1.5`, expected u64"},
      {R"({"id":"a","sender":"b","recipient":"c","created_at_ms":18446744073709551616,"state":"pending","prompt":"p"})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {R"({"id":"a","sender":"b","recipient":"c","created_at_ms":1,"state":"Pending","prompt":"p"})",
       "unknown variant `Pending`, expected one of `pending`, `delivered`, `completed`, `failed`"},
      {R"({"id":"a","sender":"b","recipient":"c","created_at_ms":1,"state":0,"prompt":"p"})",
       "invalid type: integer `0`, expected enum TaskState"},
      {R"({"id":"a","sender":"b","recipient":"c","created_at_ms":1,"state":"pending","state":"pending","prompt":"p"})",
       "duplicate field `state`"},
      {R"({"id":"a","sender":"b","recipient":"c","created_at_ms":1,"state":"pending","prompt":"p","contract":{"reroute":1}})",
       "invalid type: integer `1`, expected a boolean"},
      {R"(["a","b","c",1,"pending","p"])", nullptr},
      {R"(["a","b","c",1,"pending"])", "invalid length 5, expected struct TaskDelivery with 16 elements"},
      {R"(["a","b","c",1,"pending","p",null,null,0,null,null,null,null,null,null,"s"])", nullptr},
      {R"(["a","b","c",1,"pending","p",null,null,0,null,null,null,null,null,null,"s",1])",
       "invalid length 17, expected struct TaskDelivery with 16 elements"},
      {R"(["a","b","c",1,"pending","p",null,null,null])", "invalid type: null, expected u32"},
  };
  for (const auto& c : cases) {
    auto r = json::read<TaskDelivery>(c.text);
    if (!c.error) {
      // The value is not used afterwards, so a failure here need not stop the remaining cases.
      EXPECT_TRUE(r) << c.text << ": " << r.error().text();
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().message, c.error) << c.text;
    }
  }
}

TEST(TaskDelivery, StateObjectFormAndDefaults) {
  // Mixes the accepted variations in one object: the state as an object keyed by its name, a round
  // of 0, a null contract and a member that differs from round only in case.
  auto r = json::read<TaskDelivery>(
      R"({"id":"a","sender":"b","recipient":"c","created_at_ms":1,"state":{"completed":null},"prompt":"p","round":0,"contract":null,"ROUND":3})");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->state, TaskState::Completed);
  // Just the required members remain: the zero round and the null contract are omitted, and
  // "ROUND" set nothing.
  EXPECT_EQ(json::write(*r),
            R"({"id":"a","sender":"b","recipient":"c","created_at_ms":1,"state":"completed","prompt":"p"})");
  // round 1 sits after parent and before deadline_ms.
  TaskDelivery t = *r;
  // Must not be 0, or round would be left out and its place could not be seen. The assignments run
  // in a different order from the expected text, which follows the table.
  t.round = 1;
  t.deadline_ms = 9;
  t.parent = "x";
  EXPECT_EQ(
      json::write(t),
      R"({"id":"a","sender":"b","recipient":"c","created_at_ms":1,"state":"completed","prompt":"p","parent":"x","round":1,"deadline_ms":9})");
}

TEST(TaskDelivery, DiagnosticForm) {
  const TaskDelivery t{"a", "b", "c", 1, TaskState::Pending, "p\n"};
  // Every member appears here, even a round of 0 and those that are None. The state shows its
  // enumerator name, Pending, not the JSON name, and the newline in the prompt is escaped.
  EXPECT_EQ(debug_text(t),
            "TaskDelivery { id: \"a\", sender: \"b\", recipient: \"c\", created_at_ms: 1, state: Pending, "
            "prompt: \"p\\n\", contract: None, parent: None, round: 0, deadline_ms: None, held: None, "
            "rerouted: None, delivered_at_ms: None, rework_of: None, replaces: None, superseded_by: None }");
  // The optional wrapping shows at both levels: the budget is Some, and inside it minutes is
  // Some(1) while tokens is None.
  EXPECT_EQ(debug_text(TaskContract{{"x"}, TaskBudget{1, {}}, {}, {}, false}),
            "TaskContract { acceptance: [\"x\"], budget: Some(TaskBudget { minutes: Some(1), tokens: None }), "
            "max_rounds: None, handoff: None, reroute: false }");
}

}  // namespace
}  // namespace bridge_wire
