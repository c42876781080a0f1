/*
 * Checks how PeerSummary, PeerAddress and ConnectedPortalSummary turn into JSON and back. Each
 * type is fed object text, array text and bad input, and error wording is compared exactly, so
 * rewording a message or reordering fields breaks these tests. Valid text mostly goes through
 * expect_round_trip, which hands back the parsed value for further checks; bad text goes through
 * read_error or json::read.
 */
#include "bridge_wire/peer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "bridge_wire/testing/test_util.h"

namespace bridge_wire {
namespace {

using testing::expect_round_trip;
using testing::read_error;

TEST(PeerSummary, LocalAndRemotePeers) {
  // A local peer: host, reachable and waiting are missing from the text, while role and agent are
  // spelled out as null.
  const std::string local =
      R"({"id":"terminal-4","display_name":"Ada","role":null,"agent":null,"orchestrator":false,)"
      R"("task_address":{"workspace":"w","canvas":"c","layer":"base","node_id":4},)"
      R"("capabilities":["receive_tasks","return_results","read_notes","update_notes","task_links"]})";
  const PeerSummary p = expect_round_trip<PeerSummary>(local);
  EXPECT_EQ(p.task_address->canonical(), "korvale://w/c/base/terminal-4");
  // Tests presence, not truth: these are optionals, so a reachable holding false would fail here.
  EXPECT_FALSE(p.host || p.reachable || p.waiting);

  const std::string remote =
      R"({"id":"terminal-5","display_name":"Bo","role":"reviewer","agent":"codex","orchestrator":true,)"
      R"("task_address":null,"capabilities":[],"host":"box","reachable":false,"waiting":"box is asleep"})";
  const PeerSummary q = expect_round_trip<PeerSummary>(remote);
  // An empty optional does not equal false, so this passes only when reachable was read and holds
  // false.
  EXPECT_EQ(q.reachable, false);
  EXPECT_EQ(q.agent, "codex");
}

TEST(PeerSummary, Reading) {
  // The null reachable counts as absent and the unknown nested x is skipped.
  auto minimal = json::read<PeerSummary>(R"({"id":"terminal-1","capabilities":[],"reachable":null,"x":{"y":1}})");
  ASSERT_TRUE(minimal) << minimal.error().text();
  EXPECT_EQ(*minimal, (PeerSummary{"terminal-1", "", {}, {}, false, {}, {}, {}, {}, {}}));
  // Written back, the absent role, agent and task_address become null, but host, reachable and
  // waiting are left out.
  EXPECT_EQ(
      json::write(*minimal),
      R"({"id":"terminal-1","display_name":"","role":null,"agent":null,"orchestrator":false,"task_address":null,"capabilities":[]})");

  struct Case {
    const char* text;
    // Null means the text has to parse.
    const char* error;
  };
  // Array text is taken by position: the last three members may be left off, so 7 and 10 elements
  // pass, while 6 and 11 fail and the message still says 10.
  const Case cases[] = {
      {R"({"id":"terminal-1"})", "missing field `capabilities`"},
      {R"({"capabilities":[]})", "missing field `id`"},
      {R"({"id":"a","id":"a","capabilities":[]})", "duplicate field `id`"},
      {R"({"id":"a","capabilities":[],"orchestrator":null})", "invalid type: null, expected a boolean"},
      {R"({"id":null,"capabilities":[]})", "invalid type: null, expected a string"},
      {R"({"id":"a","capabilities":null})", "invalid type: null, expected a sequence"},
      {R"({"id":"a","capabilities":[],"display_name":null})", "invalid type: null, expected a string"},
      {R"({"id":"a","capabilities":[],"task_address":{"workspace":"w","canvas":"c","layer":"l","node_id":-1}})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"id":"a","capabilities":[],"task_address":{"workspace":"w","canvas":"c","layer":"l","node_id":1.5}})",
       "invalid type: floating point `1.5`, expected u64"},
      {R"({"id":"a","capabilities":[],"task_address":{"workspace":"w","canvas":"c","node_id":1}})",
       "missing field `layer`"},
      {R"(["a","n",null,null,false,null,[]])", nullptr},
      {R"(["a","n",null,null,false,null,[],"h",true,"w"])", nullptr},
      {R"(["a","n",null,null,false,null])", "invalid length 6, expected struct PeerSummary with 10 elements"},
      {R"(["a","n",null,null,false,null,[],"h",true,"w",1])",
       "invalid length 11, expected struct PeerSummary with 10 elements"},
  };
  for (const auto& c : cases) {
    auto r = json::read<PeerSummary>(c.text);
    if (!c.error) {
      EXPECT_TRUE(r) << c.text << ": " << r.error().text();
    } else {
      // Ends the whole test on failure, since error() must not be called on a result that holds a
      // value.
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().message, c.error) << c.text;
    }
  }
}

TEST(PeerAddress, Forms) {
  const PeerAddress a =
      expect_round_trip<PeerAddress>(R"({"workspace":"w","canvas":"c","layer":"l","node_id":18446744073709551615})");
  // A double carries 53 bits and would round this up to 2^64, so node_id has to be read as an
  // integer.
  EXPECT_EQ(a.node_id, UINT64_MAX);
  EXPECT_EQ(a.canonical(), "korvale://w/c/l/terminal-18446744073709551615");
  EXPECT_TRUE(json::read<PeerAddress>(R"(["w","c","l",1])"));
  EXPECT_EQ(read_error<PeerAddress>(R"(["w","c","l"])"),
            "invalid length 3, expected struct PeerAddress with 4 elements");
}

TEST(ConnectedPortalSummary, Forms) {
  // An empty url is a valid value; a missing or null one is an error.
  expect_round_trip<ConnectedPortalSummary>(R"({"id":"portal-7","name":"Docs","url":""})");
  EXPECT_TRUE(json::read<ConnectedPortalSummary>(R"(["portal-7","Docs","https://x"])"));
  EXPECT_EQ(read_error<ConnectedPortalSummary>(R"(["portal-7","Docs"])"),
            "invalid length 2, expected struct ConnectedPortalSummary with 3 elements");
  EXPECT_EQ(read_error<ConnectedPortalSummary>(R"({"id":"portal-7","name":"Docs"})"), "missing field `url`");
  EXPECT_EQ(read_error<ConnectedPortalSummary>(R"({"id":"portal-7","name":"Docs","url":null})"),
            "invalid type: null, expected a string");
}

}  // namespace
}  // namespace bridge_wire
