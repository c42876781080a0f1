/*
 * Pins the JSON form of relay operations from both sides: to_text must give one exact text for
 * each value, while from_text also takes reordered keys, unknown members and outer white space,
 * and returns nothing for a faulty text. Each test builds its own values, so they can run in any
 * order.
 */
#include "companion_wire/relay_op.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace companion_wire {
namespace {

TEST(CloudRelayOp, WritesEachKindWithItsKeysInOrder) {
  struct Case {
    CloudRelayOp op;
    std::string text;
  };
  // The protocol is written even when it equals its default of 1, as the first row shows; it may
  // be left out only in a text being read.
  const std::vector<Case> cases = {
      {CloudRelayOp::Join{"0123456789abcdef0123456789abcdef", Role::desktop, 1},
       R"({"op":"join","channel":"0123456789abcdef0123456789abcdef","role":"desktop","protocol":1})"},
      {CloudRelayOp::Join{"c", Role::companion, 7}, R"({"op":"join","channel":"c","role":"companion","protocol":7})"},
      {CloudRelayOp::Send{"abc"}, R"({"op":"send","data":"abc"})"},
      {CloudRelayOp::Msg{"xyz"}, R"({"op":"msg","data":"xyz"})"},
      {CloudRelayOp::Peers{true, 3}, R"({"op":"peers","desktop":true,"companions":3})"},
      {CloudRelayOp::Error{"no such channel"}, R"({"op":"error","message":"no such channel"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.op.to_text(), c.text);
    EXPECT_EQ(CloudRelayOp::from_text(c.text), c.op) << c.text;
  }
}

TEST(CloudRelayOp, ReadsWhatPeersMayWrite) {
  struct Case {
    std::string text;
    CloudRelayOp op;
  };
  // The first row names no protocol and reads as 1, the default in Join. 4294967295 is 2^32 - 1,
  // the largest count that companions can hold.
  const std::vector<Case> cases = {
      {R"({"op":"join","channel":"c","role":"desktop"})", CloudRelayOp::Join{"c", Role::desktop, 1}},
      {R"({"channel":"c","role":"companion","protocol":7,"op":"join"})", CloudRelayOp::Join{"c", Role::companion, 7}},
      {R"({"desktop":false,"companions":0,"op":"peers"})", CloudRelayOp::Peers{false, 0}},
      {R"({"op":"peers","desktop":true,"companions":4294967295})", CloudRelayOp::Peers{true, 4294967295u}},
      {R"({"op":"send","data":"d","extra":{"a":[1,2,{"b":null}]}})", CloudRelayOp::Send{"d"}},
      {R"({"op":"send","data":"d","more":[1]})", CloudRelayOp::Send{"d"}},
      {"{\"op\":\"msg\",\"data\":\"d\"}\n", CloudRelayOp::Msg{"d"}},
      {" \t{\"op\":\"error\",\"message\":\"m\"}\r\n", CloudRelayOp::Error{"m"}},
  };
  for (const auto& c : cases) EXPECT_EQ(CloudRelayOp::from_text(c.text), c.op) << c.text;
}

TEST(CloudRelayOp, RefusesAnythingButOneWellFormedOperation) {
  // 4294967296 is 2^32 and must be refused, not wrapped to 0. A join without a role is refused
  // although the struct gives role a default, because only protocol is marked json::Default. Op
  // names and roles are matched with their case, and a second object or a stray x after the first
  // one spoils the whole text.
  const std::vector<std::string> texts = {
      "",
      "{}",
      R"({"data":"d"})",
      R"({"op":"send","data":"d","data":"e"})",
      R"({"op":"send","op":"send","data":"d"})",
      R"({"op":"join","role":"desktop"})",
      R"({"op":"join","channel":"c"})",
      R"({"op":"join","channel":"c","role":"Desktop"})",
      R"({"op":"join","channel":"c","role":"phone"})",
      R"({"op":"peers","companions":1})",
      R"({"op":"peers","desktop":true})",
      R"({"op":"Send","data":"d"})",
      R"({"op":"SEND","data":"d"})",
      R"({"op":"hello","data":"d"})",
      R"({"op":"peers","desktop":true,"companions":-1})",
      R"({"op":"peers","desktop":true,"companions":4294967296})",
      R"({"op":"peers","desktop":true,"companions":2.5})",
      R"({"op":"peers","desktop":1,"companions":1})",
      R"({"op":"peers","desktop":"true","companions":1})",
      R"({"op":"send","data":null})",
      R"({"op":"send","data":"d"}{"op":"send","data":"d"})",
      R"({"op":"send","data":"d"} x)",
      R"({"op":"send","data":"d")",
      R"({"op":1,"data":"d"})",
  };
  for (const auto& text : texts) EXPECT_EQ(CloudRelayOp::from_text(text), std::nullopt) << text;
}

TEST(CloudRelayOp, TextsSurviveARoundTrip) {
  // Ends in two control characters that JSON must escape and in 0x7f, which may stand raw.
  const std::string awkward = "say \"hi\" \\ then\nnext line, déjà vu, 日本, \x01\x1f\x7f";
  for (const CloudRelayOp& op : {CloudRelayOp{CloudRelayOp::Send{awkward}}, CloudRelayOp{CloudRelayOp::Msg{awkward}},
                                 CloudRelayOp{CloudRelayOp::Error{awkward}}}) {
    const std::string text = op.to_text();
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    EXPECT_EQ(CloudRelayOp::from_text(text), op);
  }
  EXPECT_EQ(CloudRelayOp{CloudRelayOp::Error{"a\"b\\c\n\x01\x7f"}}.to_text(),
            "{\"op\":\"error\",\"message\":\"a\\\"b\\\\c\\n\\u0001\x7f\"}");
  EXPECT_EQ(CloudRelayOp{CloudRelayOp::Send{"\b\t\f\r\x1b\x1f"}}.to_text(),
            R"({"op":"send","data":"\b\t\f\r\u001b\u001f"})");
}

}  // namespace
}  // namespace companion_wire
