/*
 * Takes one publisher through a file that is intact, then removed or altered in several ways, and
 * finally removed after stop().
 */
#include "korvaled/startup/publish.h"

#include <gtest/gtest.h>

#include "host_client/endpoint.h"
#include "test_support/test_support.h"

namespace korvaled::startup::publish {
namespace {

using host_client::endpoint::encode;
using host_client::endpoint::EndpointInfo;

EndpointInfo sample() {
  EndpointInfo info;
  info.address = "unix:/s/run/korvaled.sock";
  info.pid = 12;
  info.host_epoch = 1700000000000;
  info.version = "0.1.30";
  info.build = "0.1.30 (abc)";
  return info;
}

TEST(Publish, PutsTheFileBackAndSaysWhatWasThere) {
  test_support::TempDir temp;
  const auto path = temp / "korvaled.json";
  const std::string bytes = encode(sample());
  test_support::write_file(path, bytes);
  Publish publish(path, bytes);
  EXPECT_FALSE(publish.republish_once());

  struct Case {
    std::optional<std::string> content;
    std::string was;
  };
  auto other = sample();
  other.pid = 99;
  other.host_epoch = 5;
  // The last case has the sample's own pid and epoch yet must still be replaced: the comparison is
  // on bytes, not on parsed fields.
  const std::vector<Case> cases = {
      {std::nullopt, "missing"},
      {"", "unreadable"},
      {"{\"schema\":", "unreadable"},
      {encode(other), "pid 99 epoch 5"},
      {json::write(sample()), "pid 12 epoch 1700000000000"},
  };
  for (const auto& c : cases) {
    if (c.content) {
      test_support::write_file(path, *c.content);
    } else {
      std::filesystem::remove(path);
    }
    // Asked before the put-back, which overwrites what was found; each pass then leaves the
    // original bytes for the next case.
    EXPECT_EQ(describe_found(path), c.was);
    EXPECT_TRUE(publish.republish_once());
    EXPECT_EQ(test_support::read_file(path), bytes);
  }

  publish.stop();
  std::filesystem::remove(path);
  // The same missing file was put back in the first case; here the stop keeps it away.
  EXPECT_FALSE(publish.republish_once());
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace korvaled::startup::publish
