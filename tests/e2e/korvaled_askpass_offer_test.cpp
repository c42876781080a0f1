// The service of this build keeps askpass offers: a desktop's offer is
// taken, not refused as a kind this build lacks, start-up no longer lists
// askpass offers among the steps it goes without, and the offer's token
// never reaches the service's log.
#include <gtest/gtest.h>

#include <string>

#include "korvaled/testing/test_client.h"
#include "test_support/test_support.h"

namespace {

const bool kProgramChosen = [] { return ::setenv("KORVALED_BIN", KORVALED_PROGRAM, 0) == 0; }();

namespace hw = host_wire;
namespace body = host_wire::body;
using korvaled::testing::ServiceProcess;
using test_support::read_text;

std::string service_log(const std::filesystem::path& state) {
  std::string all;
  for (const auto& name : test_support::names_in(state / "logs")) all += read_text(state / "logs" / name);
  return all;
}

TEST(AskpassOffer, TheServiceTakesOffersAndNeverLogsTheirToken) {
  test_support::TempDir state;
  auto service = ServiceProcess::start(state.path());
  ASSERT_TRUE(service) << service.error();
  const std::string token = "offer-token-that-must-stay-secret";
  {
    auto desktop = (*service)->attached("desk-a");
    ASSERT_TRUE(desktop);
    for (int i = 0; i < 2; ++i) {
      auto answer = desktop->call(body::AskpassOffer{{"/opt/korvale", "127.0.0.1:4000", token, "desk-a"}});
      ASSERT_TRUE(answer);
      const auto* response = std::get_if<body::Response>(&*answer);
      ASSERT_NE(response, nullptr) << "the offer was not taken";
      EXPECT_TRUE(response->payload.is_ok());
    }
  }
  ASSERT_TRUE(test_support::wait_until(
      [&] { return service_log(state.path()).find("start-up") != std::string::npos; }))
      << "the service wrote no start-up lines";
  const std::string log = service_log(state.path());
  EXPECT_EQ(log.find("askpass offers"), std::string::npos) << log;
  EXPECT_EQ(log.find(token), std::string::npos);
}

}  // namespace
