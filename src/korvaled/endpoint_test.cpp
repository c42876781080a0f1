/*
 * Checks the endpoint file's exact text, its lenient reading, and how Publish restores it on disk.
 * The tests share sample(), whose values are also spelled out in the expected strings, so the two
 * must change together.
 */
#include "korvaled/endpoint.h"

#include <gtest/gtest.h>

#include "korvaled/startup/publish.h"
#include "test_support/test_support.h"

namespace korvaled::endpoint {
namespace {

EndpointInfo sample() {
  EndpointInfo info;
  info.address = "unix:/s/run/korvaled.sock";
  info.pid = 12;
  info.host_epoch = 1700000000000;
  info.version = "0.1.30";
  info.build = "0.1.30 (abc)";
  return info;
}

TEST(Endpoint, WritesPresentMembersInOrderWithoutFinalNewline) {
  EXPECT_EQ(encode(sample()),
            "{\n  \"schema\": 1,\n  \"address\": \"unix:/s/run/korvaled.sock\",\n  \"pid\": 12,\n"
            "  \"host_epoch\": 1700000000000,\n  \"version\": \"0.1.30\",\n  \"build\": \"0.1.30 (abc)\"\n}");
  // The sample leaves hook_port and bridge_tcp unset, which is why the text above lacks them.
  // Setting both sends every member through the round trip.
  auto full = sample();
  full.hook_port = 4000;
  full.bridge_tcp = "127.4.5.6";
  EXPECT_EQ(parse(encode(full)), full);
}

TEST(Endpoint, ReadsLeniently) {
  const std::string reordered =
      R"j({"version":"0.1.30","host_epoch":1700000000000,"pid":12,"address":"unix:/s/run/korvaled.sock",)j"
      R"j("schema":1,"build":"0.1.30 (abc)","hook_port":null,"later":true})j";
  EXPECT_EQ(parse(reordered), sample());
  EXPECT_FALSE(parse(R"j({"schema":1,"address":"a","pid":1,"version":"v"})j")) << "host_epoch missing";
  EXPECT_FALSE(parse(R"j({"schema":1,"address":"a","pid":1,"pid":2,"host_epoch":1,"version":"v"})j"));
  EXPECT_FALSE(parse(""));
}

TEST(Publish, PutsTheFileBackAndSaysWhatWasThere) {
  test_support::TempDir temp;
  const auto path = temp / "korvaled.json";
  const std::string bytes = encode(sample());
  test_support::write_file(path, bytes);
  startup::publish::Publish publish(path, bytes);
  // The file already holds the published bytes, so there is nothing to put back.
  EXPECT_FALSE(publish.republish_once());

  struct Case {
    std::optional<std::string> content;
    std::string was;
  };
  auto other = sample();
  other.pid = 99;
  other.host_epoch = 5;
  // An empty content stands for a removed file. The last case has the sample's own values in a
  // different layout: the pid and epoch found are the right ones, yet the file is still rewritten,
  // so the bytes decide and not the parsed values.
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
    EXPECT_EQ(startup::publish::describe_found(path), c.was);
    EXPECT_TRUE(publish.republish_once());
    EXPECT_EQ(test_support::read_file(path), bytes);
  }

  // Once stopped, Publish must leave a missing file missing.
  publish.stop();
  std::filesystem::remove(path);
  EXPECT_FALSE(publish.republish_once());
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace korvaled::endpoint
