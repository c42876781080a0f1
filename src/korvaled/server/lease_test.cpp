#include "korvaled/server/lease.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvaled::server::lease {
namespace {

// One connection as the lease sees it: its flag and the notices it got.
struct Conn {
  explicit Conn(std::uint64_t number) : number(number) {}
  Member member() {
    return Member{writable, [this] { ++notices; }, number, [this] { ++promotions; },
                  [this](bool answering) { told.push_back(answering); }};
  }
  std::uint64_t number;
  Flag writable = std::make_shared<std::atomic<bool>>(false);
  int notices = 0;
  int promotions = 0;
  std::vector<bool> told;  // what it heard of the driver, in order
};

TEST(Lease, FirstWriterDrivesAndOthersReadUntilTheyTakeOver) {
  Lease lease;
  Conn a1(1), a2(2), b(3), b2(4);
  EXPECT_EQ(lease.admit("A", Access::Writable, false, a1.member()), Access::Writable);
  EXPECT_EQ(lease.admit("A", Access::Writable, true, a2.member()), Access::Writable);
  EXPECT_EQ(lease.driver(), "A");
  EXPECT_EQ(lease.admit("B", Access::Writable, false, b.member()), Access::ReadOnly);
  EXPECT_FALSE(b.writable->load());
  EXPECT_TRUE(a1.writable->load() && a2.writable->load());
  EXPECT_EQ(a1.notices + a2.notices, 0);

  EXPECT_EQ(lease.admit("B", Access::Writable, true, b2.member()), Access::Writable);
  EXPECT_EQ(lease.driver(), "B");
  EXPECT_FALSE(a1.writable->load());
  EXPECT_FALSE(a2.writable->load());
  EXPECT_EQ(a1.notices, 1);
  EXPECT_EQ(a2.notices, 1);

  // B's read-only connection asked to write too: B drives, so it may now.
  EXPECT_TRUE(b.writable->load());
  EXPECT_EQ(b.promotions, 1);

  // B quits: the desktop it took the host from drives again, and each of
  // its connections is told so.
  lease.release(b2.number);
  EXPECT_EQ(lease.driver(), "B");
  lease.release(b.number);
  EXPECT_EQ(lease.driver(), "A");
  EXPECT_TRUE(a1.writable->load() && a2.writable->load());
  EXPECT_EQ(a1.promotions + a2.promotions, 2);

  // Then the one that waited; once nobody waits anybody may write.
  Conn c(5);
  EXPECT_EQ(lease.admit("C", Access::Writable, false, c.member()), Access::ReadOnly);
  lease.release(a1.number);
  lease.release(a2.number);
  EXPECT_EQ(lease.driver(), "C");
  EXPECT_TRUE(c.writable->load());
  EXPECT_EQ(c.promotions, 1);
  lease.release(c.number);
  EXPECT_EQ(lease.driver(), std::nullopt);
  Conn d(6);
  EXPECT_EQ(lease.admit("D", Access::Writable, false, d.member()), Access::Writable);
  EXPECT_EQ(d.promotions, 0);
}

// A read-only watcher never waits for the host, and one that waited but
// left is not handed it.
TEST(Lease, OnlyConnectionsThatStillAskToWriteGetTheHostWhenItIsFree) {
  Lease lease;
  Conn a(1), watcher(2), gone(3), b(4);
  lease.admit("A", Access::Writable, false, a.member());
  EXPECT_EQ(lease.admit("W", Access::ReadOnly, false, watcher.member()), Access::ReadOnly);
  EXPECT_EQ(lease.admit("G", Access::Writable, false, gone.member()), Access::ReadOnly);
  EXPECT_EQ(lease.admit("B", Access::Writable, false, b.member()), Access::ReadOnly);
  lease.release(gone.number);
  lease.release(a.number);
  EXPECT_EQ(lease.driver(), "B");
  EXPECT_EQ(b.promotions, 1);
  EXPECT_EQ(watcher.promotions + gone.promotions, 0);
  EXPECT_FALSE(watcher.writable->load());
}

TEST(Lease, RelayersFollowTheDriver) {
  Lease lease;
  Conn relay_free(1), a(2), relay_a(3), relay_b(4), b(5);
  EXPECT_EQ(lease.admit("X", Access::Relay, false, relay_free.member()), Access::Relay);
  EXPECT_TRUE(lease.may_relay(1));
  EXPECT_EQ(lease.admit("A", Access::Writable, false, a.member()), Access::Writable);
  EXPECT_FALSE(lease.may_relay(1)) << "another desktop was granted write access";
  EXPECT_EQ(lease.admit("A", Access::Relay, false, relay_a.member()), Access::Relay);
  EXPECT_EQ(lease.admit("B", Access::Relay, false, relay_b.member()), Access::ReadOnly);
  EXPECT_TRUE(lease.may_relay(3));
  EXPECT_FALSE(lease.may_relay(4));
  EXPECT_EQ(lease.admit("B", Access::Writable, true, b.member()), Access::Writable);
  EXPECT_FALSE(lease.may_relay(3));
  lease.release(5);
  EXPECT_FALSE(lease.may_relay(3)) << "an inactive relayer stays inactive";
}

// A host is taken over while its driver took it from another desktop (its
// driver, its relaying), or turned another desktop's relaying away; a
// desktop that drives a free host has taken nothing.
TEST(Lease, AHostIsTakenOverWhileItsDriverTookItFromAnotherDesktop) {
  {
    Lease lease;
    Conn a(1), relay_a(2), b(3);
    EXPECT_EQ(lease.admit("A", Access::Writable, false, a.member()), Access::Writable);
    EXPECT_EQ(lease.admit("A", Access::Relay, false, relay_a.member()), Access::Relay);
    EXPECT_FALSE(lease.taken_over());
    EXPECT_EQ(lease.admit("B", Access::Writable, true, b.member()), Access::Writable);
    EXPECT_TRUE(lease.taken_over());
    lease.release(3);  // B lets go: A drives again
    EXPECT_EQ(lease.driver(), "A");
    EXPECT_FALSE(lease.taken_over());
  }
  {
    // Korvale closed at A's: only its relaying comes, and is turned away.
    Lease lease;
    Conn b(1), relay_a(2);
    EXPECT_EQ(lease.admit("B", Access::Writable, false, b.member()), Access::Writable);
    EXPECT_FALSE(lease.taken_over());
    EXPECT_EQ(lease.admit("A", Access::Relay, false, relay_a.member()), Access::ReadOnly);
    EXPECT_TRUE(lease.taken_over());
    lease.release(1);
    EXPECT_FALSE(lease.taken_over());
  }
}

// Whether a host is used by another desktop than the one asking: driven,
// waited for or relayed through by it; a mere reader does not count.
TEST(Lease, AHostIsUsedByOthersWhileAnotherDesktopDrivesWaitsOrRelays) {
  Lease lease;
  Conn a(1), reader(2), b(3), relay_c(4);
  EXPECT_FALSE(lease.used_by_others("A"));
  lease.admit("A", Access::Writable, false, a.member());
  lease.admit("R", Access::ReadOnly, false, reader.member());
  EXPECT_FALSE(lease.used_by_others("A"));
  EXPECT_TRUE(lease.used_by_others("B")) << "A drives";
  lease.admit("B", Access::Writable, false, b.member());
  EXPECT_TRUE(lease.used_by_others("A")) << "B waits to drive";
  lease.release(3);
  EXPECT_FALSE(lease.used_by_others("A"));
  lease.admit("A", Access::Relay, false, relay_c.member());
  EXPECT_FALSE(lease.used_by_others("A")) << "its own relayer";
  lease.release(1);
  lease.release(4);
  Conn relay_other(5);
  lease.admit("C", Access::Relay, false, relay_other.member());
  EXPECT_TRUE(lease.used_by_others("A")) << "C relays";
}

TEST(Lease, ReleaseOfUnknownOrReadOnlyChangesNothing) {
  Lease lease;
  Conn a(1), reader(2);
  lease.admit("A", Access::Writable, false, a.member());
  EXPECT_EQ(lease.admit("B", Access::ReadOnly, true, reader.member()), Access::ReadOnly);
  lease.release(2);
  lease.release(99);
  EXPECT_EQ(lease.driver(), "A");
  EXPECT_TRUE(a.writable->load());
}

// A driver whose writer stalls: the desktops waiting to drive are told once
// it stops answering and once it answers again; the driver's own
// connections and other waiting ones of its desktop are not; a take-over
// or the driver leaving tells them the host is answered again.
TEST(Lease, DesktopsWaitingToDriveAreToldWhenTheDriverStopsAnswering) {
  Lease lease;
  Conn a1(1), a2(2), b(3), c(4), watcher(5);
  ASSERT_EQ(lease.admit("A", Access::Writable, false, a1.member()), Access::Writable);
  ASSERT_EQ(lease.admit("A", Access::Writable, false, a2.member()), Access::Writable);
  ASSERT_EQ(lease.admit("B", Access::Writable, false, b.member()), Access::ReadOnly);
  ASSERT_EQ(lease.admit("W", Access::ReadOnly, false, watcher.member()), Access::ReadOnly);
  EXPECT_TRUE(lease.driver_answering());

  lease.set_answering(b.number, false);  // not the driver's: nothing
  EXPECT_TRUE(lease.driver_answering());
  EXPECT_TRUE(b.told.empty());
  lease.set_answering(b.number, true);
  lease.set_answering(a2.number, false);
  lease.set_answering(a2.number, false);
  EXPECT_FALSE(lease.driver_answering());
  EXPECT_EQ(b.told, std::vector<bool>{false});
  EXPECT_TRUE(a1.told.empty() && a2.told.empty() && watcher.told.empty()) << "only those waiting to write are told";

  // One that comes to wait later asks the lease (the connection tells it).
  ASSERT_EQ(lease.admit("C", Access::Writable, false, c.member()), Access::ReadOnly);
  EXPECT_FALSE(lease.driver_answering());
  lease.set_answering(a2.number, true);
  EXPECT_EQ(b.told, (std::vector<bool>{false, true}));
  EXPECT_EQ(c.told, std::vector<bool>{true});

  // Stalled again, then taken over by B: the host answers again.
  lease.set_answering(a1.number, false);
  Conn b2(6);
  ASSERT_EQ(lease.admit("B", Access::Writable, true, b2.member()), Access::Writable);
  EXPECT_TRUE(lease.driver_answering());
  EXPECT_EQ(c.told, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(b.told, (std::vector<bool>{false, true, false})) << "B drives now: nothing more to hear";

  // The hung connection of A ends; nothing was kept of it.
  lease.release(a1.number);
  lease.set_answering(a1.number, true);
  EXPECT_TRUE(lease.driver_answering());
}

// A driver stalled when its last connection leaves: the next driver is told
// nothing, the others waiting hear the host answers again.
TEST(Lease, AStalledDriverThatLeavesLeavesNoSilence) {
  Lease lease;
  Conn a(1), b(2), c(3);
  ASSERT_EQ(lease.admit("A", Access::Writable, false, a.member()), Access::Writable);
  ASSERT_EQ(lease.admit("B", Access::Writable, false, b.member()), Access::ReadOnly);
  ASSERT_EQ(lease.admit("C", Access::Writable, false, c.member()), Access::ReadOnly);
  lease.set_answering(a.number, false);
  lease.release(a.number);
  EXPECT_EQ(lease.driver(), "B");
  EXPECT_TRUE(lease.driver_answering());
  EXPECT_EQ(b.told, std::vector<bool>{false});
  EXPECT_EQ(c.told, (std::vector<bool>{false, true}));
}

}  // namespace
}  // namespace korvaled::server::lease
