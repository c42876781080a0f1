// Choosing a branch's request from the forge tool's JSON list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layer_review/pr/state.h"

namespace layer_review::pr {
namespace {

using state::Closed;
using state::Merged;
using state::NoRequest;
using state::Open;

// The merge time of "2026-12-20T09:30:00Z" and one hour later.
constexpr int64_t kFirst = 1797759000000;
// Both times are in milliseconds: 3,600,000 is sixty minutes, so kLater stands for the "10:30:00Z"
// rows.
constexpr int64_t kLater = kFirst + 3600000;

// Accepts whatever head commit it is asked about, so the tables that pass it depend on state,
// source repository and merge time alone.
bool always(std::string_view) { return true; }

// One row: `forge` decides which field names and state words count in `list`, and `state` is the
// full expected result, merge time included.
struct Case {
  Forge forge;
  std::string list;
  PrState state;
};

// The rows pin the ranking merged, open, closed, none, whatever the order in the list: a closed
// request ahead of an open one still gives Open. Two merged requests rank the same, so the first
// keeps its 09:30 time although the second was merged at 10:30. GitHub's words match in lower case
// too. GitLab's "locked" counts as no request and does not hide the closed one behind it.
TEST(StateFromList, HighestStateWinsEarlierOnATie) {
  const Case cases[] = {
      {Forge::GitHub, R"([{"state":"CLOSED"},{"state":"OPEN"}])", Open{}},
      {Forge::GitHub, R"([{"state":"OPEN"},{"state":"MERGED","mergedAt":"2026-12-20T09:30:00Z"}])", Merged{kFirst}},
      {Forge::GitHub, R"([{"state":"MERGED","mergedAt":"2026-12-20T09:30:00Z"},{"state":"OPEN"}])", Merged{kFirst}},
      {Forge::GitHub,
       R"([{"state":"MERGED","mergedAt":"2026-12-20T09:30:00Z"},{"state":"MERGED","mergedAt":"2026-12-20T10:30:00Z"}])",
       Merged{kFirst}},
      {Forge::GitHub, R"([{"state":"merged","mergedAt":"2026-12-20T10:30:00Z"}])", Merged{kLater}},
      {Forge::GitHub, R"([{"state":"closed"}])", Closed{}},
      {Forge::GitLab, R"([{"state":"opened"}])", Open{}},
      {Forge::GitLab, R"([{"state":"merged","merged_at":"2026-12-20T09:30:00.000Z"}])", Merged{kFirst}},
      {Forge::GitLab, R"([{"state":"locked"}])", NoRequest{}},
      {Forge::GitLab, R"([{"state":"locked"},{"state":"closed"}])", Closed{}},
  };
  for (const Case& c : cases) EXPECT_EQ(state_from_list(c.forge, c.list, always), c.state) << c.list;
}

// A foreign request has to drop out before the ranking: the cross-repository MERGED row would
// otherwise beat the CLOSED one after it. For GitLab the two project ids are compared. Without a
// usable source id the request counts, but once there is a source id, a target that is missing or
// of another type, such as 7 against "7", skips it.
TEST(StateFromList, RequestsFromOtherRepositoriesAreSkipped) {
  const Case cases[] = {
      {Forge::GitHub, R"([{"state":"OPEN","isCrossRepository":true}])", NoRequest{}},
      {Forge::GitHub, R"([{"state":"OPEN","isCrossRepository":false}])", Open{}},
      // Only the boolean true skips.
      {Forge::GitHub, R"([{"state":"OPEN","isCrossRepository":"true"}])", Open{}},
      {Forge::GitHub, R"([{"state":"MERGED","isCrossRepository":true},{"state":"CLOSED"}])", Closed{}},
      {Forge::GitLab, R"([{"state":"opened","source_project_id":7,"target_project_id":8}])", NoRequest{}},
      {Forge::GitLab, R"([{"state":"opened","source_project_id":7,"target_project_id":7}])", Open{}},
      {Forge::GitLab, R"([{"state":"opened"}])", Open{}},
      {Forge::GitLab, R"([{"state":"opened","source_project_id":null}])", Open{}},
      {Forge::GitLab, R"([{"state":"opened","source_project_id":7}])", NoRequest{}},
      {Forge::GitLab, R"([{"state":"opened","source_project_id":7,"target_project_id":"7"}])", NoRequest{}},
      // GitHub's field means nothing to a GitLab list, and the other way round.
      {Forge::GitLab, R"([{"state":"opened","isCrossRepository":true}])", Open{}},
      {Forge::GitHub, R"([{"state":"OPEN","source_project_id":1,"target_project_id":2}])", Open{}},
  };
  for (const Case& c : cases) EXPECT_EQ(state_from_list(c.forge, c.list, always), c.state) << c.list;
}

// Text that does not parse as a whole is dropped as a whole, so an open request followed by
// "trailing" is not picked out. Inside a proper array, elements that are not objects or carry no
// known state are passed over one by one.
TEST(StateFromList, AnythingButAnArrayOfRequestsIsNoRequest) {
  // The row of 100,000 open brackets checks that deep nesting ends in NoRequest too, rather than
  // using up the stack.
  const std::string lists[] = {
      "",
      "null",
      "[]",
      "{}",
      R"({"state":"OPEN"})",
      "not json",
      "[1, \"OPEN\", null, [], true]",
      R"([{"state":""},{"state":null},{"state":7},{"state":"draft"},{}])",
      R"([{"state":"OPEN"})",
      "[{\"state\":\"OPEN\"}] trailing",
      std::string(100000, '['),
      "\xef\xbb\xbf[{\"state\":\"\xff\"}]",
  };
  for (const std::string& list : lists) {
    // The message is cut to 40 bytes, or a failure on the bracket row would print all 100,000 of
    // them.
    EXPECT_EQ(state_from_list(Forge::GitHub, list, always), PrState(NoRequest{})) << list.substr(0, 40);
  }
}

// A time that can't be read costs only the time, never the merged state. The number 1797759000 is
// kFirst in seconds, yet it is not taken, and GitLab's list does not fall back on GitHub's
// `mergedAt`.
TEST(StateFromList, MergeTimeIsOptional) {
  const Case cases[] = {
      {Forge::GitHub, R"([{"state":"MERGED"}])", Merged{}},
      {Forge::GitHub, R"([{"state":"MERGED","mergedAt":null}])", Merged{}},
      {Forge::GitHub, R"([{"state":"MERGED","mergedAt":1797759000}])", Merged{}},
      {Forge::GitHub, R"([{"state":"MERGED","mergedAt":"yesterday"}])", Merged{}},
      {Forge::GitLab, R"([{"state":"merged","mergedAt":"2026-12-20T09:30:00Z"}])", Merged{}},
  };
  for (const Case& c : cases) EXPECT_EQ(state_from_list(c.forge, c.list, always), c.state) << c.list;
}

TEST(StateFromList, MergedRequestMustHoldTheLocalHead) {
  std::vector<std::string> asked;
  // Stands in for the question to git and notes each head it is asked about, so the test can check
  // which requests were tested as well as the result.
  auto only_abc = [&](std::string_view head) {
    asked.emplace_back(head);
    return head == "abc";
  };
  // The branch moved on after its request "def" was merged: that request
  // no longer speaks for it, the open one does.
  EXPECT_EQ(state_from_list(Forge::GitHub, R"([{"state":"MERGED","headRefOid":"def"},{"state":"OPEN"}])", only_abc),
            PrState(Open{}));
  EXPECT_EQ(state_from_list(Forge::GitHub, R"([{"state":"MERGED","headRefOid":"def"}])", only_abc),
            PrState(NoRequest{}));
  // GitLab names the head commit `sha` where GitHub has `headRefOid`.
  EXPECT_EQ(state_from_list(Forge::GitLab, R"([{"state":"merged","sha":"abc"}])", only_abc), PrState(Merged{}));
  // One question for each merged request with a head, in call order: "def" from each of the first
  // two lists, "abc" from the third.
  EXPECT_EQ(asked, (std::vector<std::string>{"def", "def", "abc"}));
  // Without a head commit there is nothing to test: the request counts.
  asked.clear();
  // An empty, a numeric and a missing head are all treated as no head at all.
  EXPECT_EQ(
      state_from_list(Forge::GitHub,
                      R"([{"state":"MERGED","headRefOid":""},{"state":"MERGED","headRefOid":5},{"state":"MERGED"}])",
                      only_abc),
      PrState(Merged{}));
  // Open and closed requests are never tested.
  EXPECT_EQ(state_from_list(Forge::GitHub, R"([{"state":"OPEN","headRefOid":"def"}])", only_abc), PrState(Open{}));
  // Covers both calls since the clear, the three merged requests without a head as well as the
  // open one.
  EXPECT_TRUE(asked.empty());
}

}  // namespace
}  // namespace layer_review::pr
