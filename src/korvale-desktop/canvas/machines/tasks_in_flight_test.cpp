/*
 * Feeds hand-built crossings to a tracker and compares the ids left under one machine. A table
 * covers how tasks enter and leave, and a loop past the cap covers which ids are dropped. Each
 * case starts with an empty tracker.
 */
#include "korvale-desktop/canvas/machines/tasks_in_flight.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace korvale_desktop::canvas {
namespace {

using bridge_core::relay::Crossed;
using bridge_core::relay::CrossedKind;

// Sets only the destination; task_from sets only the origin, so the two cover both ways of filing
// a task.
Crossed task_to(std::string machine, std::string id) { return {std::move(id), std::nullopt, std::move(machine), CrossedKind::Task}; }
Crossed task_from(std::string machine, std::string id) {
  return {std::move(id), std::move(machine), std::nullopt, CrossedKind::Task};
}
// Adds the "result:" prefix, so cases name the bare task id on both crossings.
Crossed result_of(std::string id, std::optional<std::string> from, std::optional<std::string> to) {
  return {"result:" + id, std::move(from), std::move(to), CrossedKind::Result};
}

using Ids = std::deque<std::string>;

// What each pass carried, and what is left under "lab" after it.
TEST(TasksInFlight, ATaskLeavesWithItsResultWhicheverWayItWent) {
  const struct {
    const char* name;
    std::vector<std::vector<Crossed>> passes;
    Ids lab;
  } cases[] = {
      {"a task there waits", {{task_to("lab", "task-1")}}, {"task-1"}},
      {"its result back takes it out", {{task_to("lab", "task-1")}, {result_of("task-1", "lab", std::nullopt)}}, {}},
      {"a task from there, answered here", {{task_from("lab", "task-2")}, {result_of("task-2", std::nullopt, "lab")}},
       {}},
      {"both in one pass", {{task_to("lab", "task-1"), result_of("task-1", "lab", std::nullopt)}}, {}},
      {"carried twice, named once", {{task_to("lab", "task-1")}, {task_to("lab", "task-1")}}, {"task-1"}},
      {"another task's result leaves it", {{task_to("lab", "task-1")}, {result_of("task-9", "lab", std::nullopt)}},
       {"task-1"}},
      {"oldest first", {{task_to("lab", "task-1"), task_from("lab", "task-2")}}, {"task-1", "task-2"}},
      {"another machine's are its own", {{task_to("gpu", "task-3"), task_to("lab", "task-1")}}, {"task-1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TasksInFlight in_flight;
    // Passes share one tracker, so a result can meet a task from an earlier pass.
    for (const auto& pass : c.passes) in_flight.record(pass);
    EXPECT_EQ(in_flight.of("lab"), c.lab);
  }
}

TEST(TasksInFlight, AMachineKeepsTheNewestOnesOnly) {
  TasksInFlight in_flight;
  // Records 74 tasks, task-0 to task-73, against a cap of 64. The ten oldest go, which leaves
  // task-10 in front and task-73 at the back.
  for (std::size_t i = 0; i < TasksInFlight::kMostTracked + 10; ++i) {
    in_flight.record({task_to("lab", "task-" + std::to_string(i))});
  }
  ASSERT_EQ(in_flight.of("lab").size(), TasksInFlight::kMostTracked);
  EXPECT_EQ(in_flight.of("lab").front(), "task-10");
  EXPECT_EQ(in_flight.of("lab").back(), "task-" + std::to_string(TasksInFlight::kMostTracked + 9));
  // Asking for a machine never recorded gives an empty queue.
  EXPECT_TRUE(in_flight.of("gpu").empty());
}

}  // namespace
}  // namespace korvale_desktop::canvas
