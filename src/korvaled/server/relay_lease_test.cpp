/*
 * Checks how a layer key passes between desktop claims and service passes. The grant cases compute
 * their time points from one `now`, so expiry is tested without sleeping. The waiting cases hold a
 * service pass in real time: one ends it while a second thread is claiming, the other lets a short
 * patience run out.
 */
#include "korvaled/server/relay_lease.h"

#include <gtest/gtest.h>

#include <thread>

#include "test_support/test_support.h"

namespace korvaled::server::relay_lease {
namespace {

using namespace std::chrono_literals;
namespace grant = host_wire::relay::grant;

TEST(RelayLeases, ReadOnlyClaimsLearnWhoDrives) {
  RelayLeases leases;
  const auto now = Clock::now();
  EXPECT_EQ(std::get<grant::Held>(leases.claim("k", 1, false, "A", now)).by, "A");
  // A claim without a driver name gets a general holder text instead.
  EXPECT_EQ(std::get<grant::Held>(leases.claim("k", 1, false, std::nullopt, now)).by, "another desktop");
  EXPECT_FALSE(leases.desktop_relays("k", now));
}

TEST(RelayLeases, GrantsLastFiveSecondsAndEndWithTheirConnection) {
  RelayLeases leases;
  const auto now = Clock::now();
  EXPECT_EQ(std::get<grant::Granted>(leases.claim("k", 1, true, "A", now)).for_ms, 5000u);
  EXPECT_TRUE(leases.desktop_relays("k", now + 4999ms));
  // The end of a grant is exclusive: it still counts at 4999 ms and no longer at exactly 5 s.
  EXPECT_FALSE(leases.desktop_relays("k", now + 5s));
  EXPECT_FALSE(leases.service_pass("k", now + 1s));

  leases.claim("k", 2, true, "A", now);
  // Connection 2 has taken the key over, so the end of connection 1 must not remove the grant.
  leases.release(1);
  EXPECT_TRUE(leases.desktop_relays("k", now)) << "the later claim owns the grant";
  leases.release(2);
  EXPECT_TRUE(leases.service_pass("k", now));
}

TEST(RelayLeases, ClaimWaitsForTheServicePass) {
  RelayLeases leases;
  auto pass = leases.service_pass("k", Clock::now());
  ASSERT_TRUE(pass);
  EXPECT_FALSE(leases.service_pass("k", Clock::now()));
  std::atomic<bool> granted{false};
  std::thread claimer([&] {
    leases.claim("k", 1, true, std::nullopt, Clock::now());
    granted = true;
  });
  // Without this wait the next check could pass merely because the claiming thread had not started
  // yet.
  ASSERT_TRUE(test_support::wait_until([&] { return leases.claim_waiting("k"); }));
  EXPECT_FALSE(granted.load());
  // The pass must end before the join, or the join would last until the claim's patience ran out.
  pass.reset();
  claimer.join();
  EXPECT_TRUE(granted.load());
  EXPECT_FALSE(leases.claim_waiting("k"));
  EXPECT_FALSE(leases.service_pass("k", Clock::now()));
}

TEST(RelayLeases, AClaimBehindAStuckServicePassIsToldTheServiceHoldsTheLayer) {
  RelayLeases leases;
  auto pass = leases.service_pass("k", Clock::now());
  ASSERT_TRUE(pass);
  const RelayGrant grant = leases.claim("k", 1, true, std::nullopt, Clock::now(), std::chrono::milliseconds(50));
  ASSERT_TRUE(std::holds_alternative<grant::Held>(grant));
  EXPECT_EQ(std::get<grant::Held>(grant).by, kServiceHolder);
  // A claim that gave up must also take back its waiting mark, since the service gives way while
  // one is set.
  EXPECT_FALSE(leases.claim_waiting("k"));
  EXPECT_FALSE(leases.desktop_relays("k", Clock::now()));
  pass.reset();
  EXPECT_TRUE(std::holds_alternative<grant::Granted>(leases.claim("k", 1, true, std::nullopt, Clock::now())));
}

}  // namespace
}  // namespace korvaled::server::relay_lease
