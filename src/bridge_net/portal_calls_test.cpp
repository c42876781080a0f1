/*
 * Runs PortalCalls against fake runners to show what the caller gets when a call answers, fails,
 * throws, outlasts its limit or is interrupted. A gated runner holds its calls until release(), so
 * a test decides when an abandoned call ends. The busy count falls on the worker's thread, so
 * after a release the tests poll for zero instead of reading it once.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "bridge_core/testing/fixtures.h"
#include "bridge_net/portal_calls.h"
#include "test_support/test_support.h"

namespace bridge_net {
namespace {

namespace bw = bridge_wire;
using bridge_core_testing::FakePortals;
using Op = bw::portal::PortalOp;

// Gives an empty string for a response that is no error, so a wrong kind shows as a failed
// comparison, not a null dereference.
std::string error_of(const bw::WireResponse& r) {
  const auto* e = r.get_if<bw::WireResponse::Error>();
  return e ? e->message : "";
}

TEST(PortalCalls, AnAnswerOrTheRunnersOwnFailureReachesTheAgent) {
  PortalCalls calls;
  auto runner = std::make_shared<FakePortals>();
  EXPECT_EQ(calls.run(runner, 5, "https://a", Op{Op::Reload{}}).kind(), bw::ResponseKind::Portal);
  // The call itself succeeds here: the outer expected holds a value and the inner one this
  // failure, so run() passes on the runner's code and message.
  runner->answer_with(std::unexpected(bridge_core::PortalFailure{bw::ErrorCode::NotFound, "no element e12"}));
  const auto failed = calls.run(runner, 5, "https://a", Op{Op::Reload{}});
  EXPECT_EQ(failed.get_if<bw::WireResponse::Error>()->code, bw::ErrorCode::NotFound);
  EXPECT_EQ(error_of(failed), "no element e12");
  EXPECT_EQ(calls.close(runner, 5).kind(), bw::ResponseKind::PortalClosed);
  // Two entries after three calls, because close() hands the runner only the portal's number.
  EXPECT_EQ(runner->addresses(), (std::vector<std::string>{"https://a", "https://a"}));
}

TEST(PortalCalls, ACallThatOutlivesItsCallerKeepsThePortalBusyUntilItEnds) {
  // The message text is fixed: it says 60 s although the limit here is 50 ms.
  PortalCalls calls(std::chrono::milliseconds(50));
  auto slow = std::make_shared<FakePortals>(/*gated=*/true);
  EXPECT_EQ(error_of(calls.run(slow, 7, "https://a", Op{Op::Reload{}})),
            "the portal didn't finish within 60 s; the operation may still complete. Take a snapshot before you "
            "repeat it.");
  // Can be read at once: the count goes up under the calls' mutex before run() returns.
  EXPECT_EQ(calls.busy_count(7), 1u);
  EXPECT_EQ(error_of(calls.run(slow, 7, "https://a", Op{Op::Reload{}})),
            "the portal is still finishing an earlier operation; take a snapshot, then try again");
  EXPECT_EQ(error_of(calls.close(slow, 7)), "the portal is still finishing an earlier operation; try again shortly");
  EXPECT_EQ(slow->started(), 1) << "a busy portal runs nothing new";

  // Another portal is not held up.
  auto quick = std::make_shared<FakePortals>();
  EXPECT_EQ(calls.run(quick, 8, "https://b", Op{Op::Reload{}}).kind(), bw::ResponseKind::Portal);

  slow->release();
  ASSERT_TRUE(test_support::wait_until([&] { return calls.busy_count(7) == 0; }));
  EXPECT_EQ(calls.run(slow, 7, "https://a", Op{Op::Reload{}}).kind(), bw::ResponseKind::Portal);
}

// The exception is caught on the worker's thread, which then marks the sender as gone with no
// value set; the caller gets NoAnswer.
class ThrowingPortals : public bridge_core::PortalRunner {
 public:
  std::expected<bw::portal::PortalReply, bridge_core::PortalFailure> run(uint64_t, const std::string&,
                                                                         const bw::portal::PortalOp&) override {
    throw std::runtime_error("the browser went away");
  }
  bool close(uint64_t) override { throw std::runtime_error("the browser went away"); }
};

TEST(PortalCalls, AnOperationThatFailsAbnormallyIsAnsweredAtOnce) {
  // With an hour's limit, the test ends promptly only if the worker's end wakes the caller.
  PortalCalls calls(std::chrono::hours(1));
  auto runner = std::make_shared<ThrowingPortals>();
  EXPECT_EQ(error_of(calls.run(runner, 1, "https://a", Op{Op::Reload{}})),
            "the portal operation ended without an answer");
  EXPECT_EQ(calls.busy_count(1), 0u);
}

TEST(PortalCalls, InterruptingEndsTheWaitAsOnItsTimeOut) {
  PortalCalls calls(std::chrono::hours(1));
  auto slow = std::make_shared<FakePortals>(true);
  std::thread stopper([&] {
    // The job may start before the caller has begun to wait. The flag that interrupt() sets stays
    // set, so the caller's check still sees it.
    ASSERT_TRUE(test_support::wait_until([&] { return slow->started() == 1; }));
    calls.interrupt();
  });
  EXPECT_EQ(calls.close(slow, 3).get_if<bw::WireResponse::Error>()->message,
            "the portal is busy; it closes when its current operation ends");
  stopper.join();
  slow->release();
  ASSERT_TRUE(test_support::wait_until([&] { return calls.busy_count(3) == 0; }));
}

}  // namespace
}  // namespace bridge_net
