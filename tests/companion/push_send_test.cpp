// push::send against the stand-in push service, over real TLS with a CA of
// the test's own.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "push_service.h"
#include "companion_client/push.h"
#include "silent_port.h"
#include "test_support/test_support.h"

namespace {

using companion_standin::PushService;
using companion_client::push::PushError;
using companion_client::push::Subscription;
using companion_client::push::Transport;
using companion_client::push::VapidKey;

const std::string kContact = "https://korvale.example/";

uint64_t now_s() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// The order of the members matters: the CA is written into dir, the service starts with that CA's
// certificate, and the transport trusts its file. Destruction runs the other way, so the service
// has stopped before dir goes. Each test gets a fixture of its own, hence a delivery list that
// starts empty.
class PushSend : public testing::Test {
 protected:
  test_support::TempDir dir;
  companion_standin::TestCa ca = companion_standin::make_test_ca(dir.path().string());
  PushService service{ca};
  VapidKey key = *companion_client::push::new_secret();
  Transport transport{ca.ca_file, true};

  Subscription subscription(int status) {
    const auto s = service.subscribe(status);
    return {s.endpoint, s.p256dh, s.auth};
  }
};

TEST_F(PushSend, TheServiceChecksTheTokenAndDecryptsThePayload) {
  const std::string payload = R"({"title":"claude needs approval","body":"run the tests?"})";
  ASSERT_TRUE(companion_client::push::send(subscription(201), payload, key, kContact, now_s(), transport).has_value());
  const auto deliveries = service.deliveries();
  ASSERT_EQ(deliveries.size(), 1u);
  // Checked before the payload because it names the first check that failed, while the payload
  // would merely be empty.
  EXPECT_EQ(deliveries[0].fault, "");
  EXPECT_EQ(deliveries[0].payload, payload);
  EXPECT_EQ(deliveries[0].public_key, key.public_key());
  // The search runs over the claims' raw JSON text, so it also relies on there being no space
  // after the colon. The audience is the origin with its port, without the endpoint's path.
  EXPECT_NE(deliveries[0].claims.find(R"("aud":")" + service.origin() + "\""), std::string::npos);
}

// Both 2xx answers count as success, 404 and 410 both mean the subscription is gone, and the other
// statuses listed are refusals that keep their number.
TEST_F(PushSend, StatusesMapOntoTheirErrors) {
  struct Case {
    int status;
    std::optional<PushError> error;
  };
  const std::vector<Case> cases = {
      {201, std::nullopt},
      {204, std::nullopt},
      {404, PushError::gone()},
      {410, PushError::gone()},
      {400, PushError::refused(400)},
      {403, PushError::refused(403)},
      {413, PushError::refused(413)},
      {429, PushError::refused(429)},
      {500, PushError::refused(500)},
  };
  for (const auto& c : cases) {
    const auto result = companion_client::push::send(subscription(c.status), "hi", key, kContact, now_s(), transport);
    if (c.error) {
      ASSERT_FALSE(result.has_value()) << c.status;
      EXPECT_EQ(result.error(), *c.error) << c.status;
    } else {
      // The streamed text is evaluated only when the expectation fails, so error() is not called
      // on a successful result.
      EXPECT_TRUE(result.has_value()) << c.status << ": " << result.error().text();
    }
  }
  EXPECT_EQ(PushError::refused(413).text(), "the push service refused it: HTTP 413");
  for (const auto& d : service.deliveries()) EXPECT_EQ(d.fault, "") << d.status;
}

TEST_F(PushSend, TheTokenExpiryIsInSeconds) {
  // Milliseconds where seconds belong put the expiry centuries ahead, and
  // the service refuses the token.
  const auto result = companion_client::push::send(subscription(201), "hi", key, kContact, now_s() * 1000, transport);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), PushError::refused(400));
  EXPECT_EQ(service.deliveries().back().fault, "expiry");
}

TEST_F(PushSend, TheServerCertificateIsVerified) {
  // The system's trust store does not know the test's CA.
  const auto untrusted = companion_client::push::send(subscription(201), "hi", key, kContact, now_s(), Transport{"", true});
  ASSERT_FALSE(untrusted.has_value());
  EXPECT_EQ(untrusted.error().kind(), PushError::Kind::Unreachable);
  // Another CA's file neither.
  test_support::TempDir other;
  const auto stranger = companion_standin::make_test_ca(other.path().string());
  const auto wrong =
      companion_client::push::send(subscription(201), "hi", key, kContact, now_s(), Transport{stranger.ca_file, true});
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().kind(), PushError::Kind::Unreachable);
  EXPECT_TRUE(wrong.error().text().starts_with("the push service is not reachable: ")) << wrong.error().text();
  // A rejected certificate ends the TLS handshake before any HTTP request is sent, so the handler
  // never ran and recorded nothing.
  EXPECT_TRUE(service.deliveries().empty());
}

TEST_F(PushSend, WithoutTheTestSettingTheStandInIsNotPostedTo) {
  // Only the CA file is given, which leaves the address allowance at its default. The certificate
  // would be accepted, so the error comes from the address.
  const auto result = companion_client::push::send(subscription(201), "hi", key, kContact, now_s(), Transport{ca.ca_file});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), PushError::unreachable("127.0.0.1 is not a public address"));
  EXPECT_TRUE(service.deliveries().empty());
}

TEST_F(PushSend, TheAddressConnectedToIsCheckedWhateverTheNameSeemedToBe) {
  // A name that leads the connection to this machine, as a name server
  // that answers a public address first and a local one next would.
  Subscription s = subscription(201);
  const std::string port = std::to_string(service.port());
  s.endpoint.replace(s.endpoint.find("127.0.0.1"), 9, "push.korvale.test");
  Transport rebinding{ca.ca_file, false, {"push.korvale.test:" + port + ":127.0.0.1:" + port}};
  const auto refused = companion_client::push::send(s, "hi", key, kContact, now_s(), rebinding);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), PushError::unreachable("127.0.0.1 is not a public address"));
  EXPECT_TRUE(service.deliveries().empty());
  // The same road with the test's allowance reaches the stand-in: the
  // refusal above was the address check, not the road.
  rebinding.allow_local_addresses = true;
  const auto allowed = companion_client::push::send(s, "hi", key, kContact, now_s(), rebinding);
  ASSERT_TRUE(allowed.has_value()) << allowed.error().text();
  ASSERT_EQ(service.deliveries().size(), 1u);
  EXPECT_EQ(service.deliveries()[0].payload, "hi");
}

TEST_F(PushSend, NoServiceListeningIsUnreachable) {
  Subscription s = subscription(201);
  // The keys remain those of a real subscription, so the message can still be encrypted and only
  // the connection fails. The test relies on nothing listening on port 1.
  s.endpoint = "https://127.0.0.1:1/push/201/0";
  const auto result = companion_client::push::send(s, "hi", key, kContact, now_s(), transport);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), PushError::Kind::Unreachable);
}

TEST_F(PushSend, AServiceThatNeverAnswersIsUnreachable) {
  // The call is bounded (15 s): without its time-out this test would hang.
  companion_standin::SilentPort silent;
  Subscription s = subscription(201);
  s.endpoint = "https://127.0.0.1:" + std::to_string(silent.port()) + "/push/201/0";
  const auto result = companion_client::push::send(s, "hi", key, kContact, now_s(), transport);
  ASSERT_FALSE(result.has_value());
  // Running out of time is reported as the same kind of error as a connection that could not be
  // made.
  EXPECT_EQ(result.error().kind(), PushError::Kind::Unreachable);
}

}  // namespace
