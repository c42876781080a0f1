/*
 * Pins the text form of facts from both sides: what each kind must encode to, character by
 * character, and which texts decode must accept or refuse. The expected texts are written out by
 * hand, not built from the field lists, so a renamed, reordered or dropped member shows up as a
 * failure. Most tests go through Envelope's encode and decode; the remaining ones read Counts
 * directly, ask facts for their times, or build a spool line.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "usage_stats/facts/fact.h"

namespace usage_stats::facts {
namespace {

// Sets every member, so that none can drop out of the text unnoticed behind a null. The seven
// counts are all different, so two swapped fields would change the text. Status and kind are moved
// off their defaults for the same reason: a reader that ignored them would give back Ok and Call,
// and the comparison would fail.
Call full_call() {
  Call c;
  c.key = "cc:msg_1:req_1";
  c.agent = usage::Agent::ClaudeCode;
  c.agent_version = "2.1.0";
  c.session = "s-1";
  c.source_session = "s-0";
  c.model = "opus";
  c.at_ms = 1'700'000'000'000;
  c.counts = {1, 2, 3, 4, 5, 6, 7};
  c.tool_calls = 2;
  c.duration_ms = 900;
  c.context_tokens = 1000;
  c.context_window = 200000;
  c.stop_reason = "end_turn";
  c.status = Status::Aborted;
  c.kind = Kind::Adjustment;
  c.speed = "fast";
  c.service_tier = "standard";
  c.inference_geo = "us";
  c.web_search_requests = 1;
  c.web_fetch_requests = 2;
  c.cache_ttl_s = 300;
  c.vendor_credits_nano = 12;
  c.account = "work";
  c.cwd = "/src/app";
  return c;
}

// One fact of every kind, with the text each must encode to: members in
// line order, every optional member written (null when absent).
struct Case {
  Fact fact;
  std::string text;
};

// Holds at least one fact for each alternative of FactVariant; a new alternative needs a case
// here, since nothing else in this test notices that it is missing. Tasks come three times because
// two of their members are written only in some cases.
std::vector<Case> every_kind() {
  // The counts fill by position: {1, 2, 3, 0, 0, 4, 5} leaves both the short and long cache writes
  // at 0 and puts 4 in cache_write_unknown and 5 in reasoning. The cost of 1.5 has an exact binary
  // form, so its text and the value read back can be compared for equality.
  VendorTotal vt{
      "vt:codex:s", usage::Agent::Codex, "s", 10, 20, {{"gpt", {1, 2, 3, 0, 0, 4, 5}}}, std::nullopt, 1.5, true, 3, 7,
      std::nullopt};
  // The values stop at forwarded_to, so typed and lost keep their defaults and the expected text
  // has no key for either; the two later tasks set one each. The round is 2^32 - 1, the largest
  // that reads: the refused lines below include one that is higher by 1.
  TaskEvent task{"h",  "L",          "t1",           TaskEventKind::SessionEnded, 5,   "a",         "b", std::nullopt,
                 "t0", std::nullopt, 4'294'967'295u, TaskState::Cancelled,        "x", std::nullopt};
  // Adjacent raw strings join into one text without a separator, so each piece has to carry its
  // own commas. The compaction's time of -3 and the exit code of -1 keep signed members covered.
  return {
      {full_call(),
       R"({"v":1,"type":"call","key":"cc:msg_1:req_1","agent":"claude-code","agent_version":"2.1.0","session":"s-1",)"
       R"("source_session":"s-0","model":"opus","at_ms":1700000000000,"counts":{"input":1,"output":2,"cache_read":3,)"
       R"("cache_write_short":4,"cache_write_long":5,"cache_write_unknown":6,"reasoning":7},"tool_calls":2,)"
       R"("duration_ms":900,"context_tokens":1000,"context_window":200000,"stop_reason":"end_turn","status":"aborted",)"
       R"("kind":"adjustment","speed":"fast","service_tier":"standard","inference_geo":"us","web_search_requests":1,)"
       R"("web_fetch_requests":2,"cache_ttl_s":300,"vendor_credits_nano":12,"account":"work","cwd":"/src/app"})"},
      {vt,
       R"({"v":1,"type":"vendor_total","key":"vt:codex:s","agent":"codex","session":"s","run_start_ms":10,"at_ms":20,)"
       R"("models":[["gpt",{"input":1,"output":2,"cache_read":3,"cache_write_short":0,"cache_write_long":0,)"
       R"("cache_write_unknown":4,"reasoning":5}]],"all":null,"cost_usd":1.5,"has_unknown_model_cost":true,)"
       R"("web_search_requests":3,"credits_nano":7,"premium_requests":null})"},
      {CompactionFact{"cpt:cc:1", usage::Agent::GeminiCli, "s", -3, 100, std::nullopt},
       R"({"v":1,"type":"compaction","key":"cpt:cc:1","agent":"gemini-cli","session":"s","at_ms":-3,)"
       R"("pre_tokens":100,"post_tokens":null})"},
      {UncountedFact{"gap:cx:s", usage::Agent::CopilotCli, "s", 9, 40, UncountedWhy::TotalWithoutBreakdown},
       R"({"v":1,"type":"uncounted","key":"gap:cx:s","agent":"copilot-cli","session":"s","at_ms":9,)"
       R"("total_tokens":40,"reason":"total_without_breakdown"})"},
      {Binding{"p:1", usage::Agent::Codex, "S", 4, BindingSource::Launch},
       R"({"v":1,"type":"binding","peer_id":"p:1","agent":"codex","session":"S","at_ms":4,"source":"launch"})"},
      {Peer{"p", 1, "claude_code", std::nullopt, true, "opus", false},
       R"({"v":1,"type":"peer","peer_id":"p","at_ms":1,"preset":"claude_code","role":null,"orchestrator":true,)"
       R"("agent_model":"opus","sandboxed":false})"},
      {PeerClosed{"p", 2, -1}, R"({"v":1,"type":"peer_closed","peer_id":"p","at_ms":2,"exit":-1})"},
      {Prompt{"p", 3, PromptKind::Result, std::nullopt},
       R"({"v":1,"type":"prompt","peer_id":"p","at_ms":3,"kind":"result","task_id":null})"},
      {Turn{"p", 1, 8, TurnEnd::Interrupted},
       R"({"v":1,"type":"turn","peer_id":"p","start_ms":1,"end_ms":8,"ended":"interrupted"})"},
      {task, R"({"v":1,"type":"task","host":"h","layer_key":"L","task_id":"t1","event":"session_ended","at_ms":5,)"
             R"("sender":"a","recipient":"b","parent":null,"rework_of":"t0","replaces":null,"round":4294967295,)"
             R"("state":"cancelled","forwarded_from":"x","forwarded_to":null})"},
      {TaskEvent{.host = "h", .layer_key = "L", .task_id = "t2", .event = TaskEventKind::Delivered, .at_ms = 6,
                 .sender = "a", .recipient = "b", .state = TaskState::Open, .typed = true},
       R"({"v":1,"type":"task","host":"h","layer_key":"L","task_id":"t2","event":"delivered","at_ms":6,)"
       R"("sender":"a","recipient":"b","parent":null,"rework_of":null,"replaces":null,"round":0,)"
       R"("state":"open","forwarded_from":null,"forwarded_to":null,"typed":true})"},
      {TaskEvent{.host = "h", .layer_key = "L", .task_id = "t3", .event = TaskEventKind::Result, .at_ms = 7,
                 .sender = "a", .recipient = "b", .state = TaskState::Failed, .lost = TaskLost::KorvaleRestarted},
       R"({"v":1,"type":"task","host":"h","layer_key":"L","task_id":"t3","event":"result","at_ms":7,)"
       R"("sender":"a","recipient":"b","parent":null,"rework_of":null,"replaces":null,"round":0,)"
       R"("state":"failed","forwarded_from":null,"forwarded_to":null,"lost":"korvale_restarted"})"},
      {Gap{"h", 1, 2, 10, 20, {"d1", "d2"}, GapReason::ConsumerExpired},
       R"({"v":1,"type":"gap","host":"h","from_ms":1,"to_ms":2,"seq_from":10,"seq_to":20,"consumers":["d1","d2"],)"
       R"("reason":"consumer_expired"})"},
  };
}

// Checks the text before the way back, because a name that is wrong in both directions would still
// survive a round trip. The text is also the trace, so a failure shows which kind it belongs to.
TEST(FactLine, EveryKindEncodesInLineOrderAndReadsBack) {
  for (const auto& c : every_kind()) {
    SCOPED_TRACE(c.text);
    const std::string text = Envelope{1, c.fact}.encode();
    EXPECT_EQ(text, c.text);
    // Needs ASSERT, not EXPECT: the lines below dereference the result, which holds no envelope
    // after an error.
    auto back = Envelope::decode(text);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(back->fact, c.fact);
    EXPECT_EQ(back->v, 1u);
  }
}

// Neither 2^64 - 1 nor 2^63 + 5 fits a signed 64-bit integer, and a double would round the second
// to 2^63. The facts compare equal only if the numbers stay unsigned integers all the way through.
TEST(FactLine, CountsBeyondSignedRangeRoundTrip) {
  Call c = full_call();
  c.counts.input = std::numeric_limits<uint64_t>::max();
  c.counts.output = (uint64_t{1} << 63) + 5;
  c.web_fetch_requests = std::numeric_limits<uint64_t>::max();
  auto back = Envelope::decode(Envelope{1, c}.encode());
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(back->fact, Fact(c));
}

// The type comes after the turn's own members, so the reader cannot count on knowing the kind
// first. "preset" belongs to a peer, not a turn, and is skipped like any unknown name; "project"
// holds an object with an array, which must be stepped over whole.
TEST(FactLine, MembersInAnyOrderAndUnknownOnesRead) {
  auto a = Envelope::decode(R"({"preset":"x","ended":"done","end_ms":8,"start_ms":1,"peer_id":"p","type":"turn",)"
                            R"("v":2,"project":{"deep":[1,2]}})");
  ASSERT_TRUE(a) << a.error().text();
  // The version is kept as read but does not change how the fact is read: 2 gives the same turn as
  // 1 would.
  EXPECT_EQ(a->v, 2u);
  EXPECT_EQ(a->fact, Fact(Turn{"p", 1, 8, TurnEnd::Done}));
  // Optional members left out read as absent; cache_write_unknown as 0.
  auto b = Envelope::decode(R"({"v":1,"type":"peer_closed","peer_id":"p","at_ms":2})");
  ASSERT_TRUE(b);
  // A missing "exit" gives the same empty optional as the null that encode writes for it.
  EXPECT_EQ(b->fact, Fact(PeerClosed{"p", 2, std::nullopt}));
}

TEST(FactLine, RefusedLinesNameTheFault) {
  // A call that is complete except for "web_fetch_requests", so that each case below adds its one
  // fault. "cache_write_unknown" is left out too, but that count may be missing and causes no
  // error.
  const std::string call_tail =
      R"("key":"k","agent":"codex","session":"s","at_ms":1,"counts":{"input":1,"output":2,"cache_read":3,)"
      R"("cache_write_short":4,"cache_write_long":5,"reasoning":7},"status":"ok","kind":"call",)"
      R"("web_search_requests":0)";
  struct Bad {
    std::string text;
    std::string message;  // the error's bare message starts with this
  };
  // The numbers sit just past their ranges: 4294967296 is 2^32, one too many for "v" and for a
  // task's round, and 2147483648 is 2^31, one too many for a signed 32-bit exit code. A wrong sign
  // or size is an invalid value, whereas null or 1.0 for a count is an invalid type, even though
  // 1.0 equals a whole number.
  const std::vector<Bad> cases = {
      {R"({"v":1,"type":"binding","peer_id":"p","agent":"Codex","session":"S","at_ms":4,"source":"hook"})",
       "unknown agent Codex"},
      {R"({"v":1,"type":"binding","peer_id":"p","peer_id":"q","agent":"codex","session":"S","at_ms":4,"source":"hook"})",
       "duplicate field `peer_id`"},
      {R"({"v":1,"v":1,"type":"turn","peer_id":"p","start_ms":1,"end_ms":8,"ended":"done"})", "duplicate field `v`"},
      {R"({"v":1,"type":"turn","type":"turn","peer_id":"p","start_ms":1,"end_ms":8,"ended":"done"})",
       "duplicate field `type`"},
      {R"({"type":"turn","peer_id":"p","start_ms":1,"end_ms":8,"ended":"done"})", "missing field `v`"},
      {R"({"v":-1,"type":"turn","peer_id":"p","start_ms":1,"end_ms":8,"ended":"done"})", "invalid value"},
      {R"({"v":4294967296,"type":"turn","peer_id":"p","start_ms":1,"end_ms":8,"ended":"done"})", "invalid value"},
      {R"({"v":1,"peer_id":"p","start_ms":1,"end_ms":8,"ended":"done"})", "missing field `type`"},
      {R"({"v":1,"type":"kind","peer_id":"p"})", "unknown variant `kind`"},
      {R"({"v":1,"type":"turn","peer_id":"p","start_ms":1,"end_ms":8})", "missing field `ended`"},
      {R"({"v":1,"type":"gap","host":"h","from_ms":1,"to_ms":2,"seq_from":1,"seq_to":2,"consumers":[],"reason":"full"})",
       "unknown variant `full`"},
      {R"({"v":1,"type":"task","host":"h","layer_key":"L","task_id":"t","event":"created","at_ms":5,"sender":"a",)"
       R"("recipient":"b","round":4294967296,"state":"open"})",
       "invalid value"},
      {R"({"v":1,"type":"peer_closed","peer_id":"p","at_ms":2,"exit":2147483648})", "invalid value"},
      {"{\"v\":1,\"type\":\"call\"," + call_tail + "}", "missing field `web_fetch_requests`"},
      {"{\"v\":1,\"type\":\"call\"," + call_tail + ",\"web_fetch_requests\":null}", "invalid type"},
      {"{\"v\":1,\"type\":\"call\"," + call_tail + ",\"web_fetch_requests\":1.0}", "invalid type"},
      {"{\"v\":1,\"type\":\"call\"," + call_tail + ",\"web_fetch_requests\":-1}", "invalid value"},
      {R"({"v":1,"type":"turn","peer_id":"p","start_ms":1,"end_ms":8,"ended":"done"} x)", ""},
      {R"([1,"turn"])", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = Envelope::decode(c.text);
    ASSERT_FALSE(got);
    // Compares only the start, so a message may go on after naming the fault. The last two cases
    // expect an empty start, which any message has: for them only the refusal itself is checked.
    EXPECT_TRUE(got.error().message.starts_with(c.message)) << got.error().message;
  }
}

// The two texts differ in which count is missing: the first lacks cache_write_unknown and reads it
// as 0, the second lacks only reasoning and is refused.
TEST(FactLine, CountsWithoutReasoningFailAndWithoutUnknownReadZero) {
  auto ok = json::read<Counts>(R"({"input":1,"output":2,"cache_read":3,"cache_write_short":4,"cache_write_long":5,)"
                               R"("reasoning":7})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->cache_write_unknown, 0u);
  EXPECT_FALSE(json::read<Counts>(R"({"input":1,"output":2,"cache_read":3,"cache_write_short":4,)"
                                  R"("cache_write_long":5,"cache_write_unknown":6})"));
}

// JSON has no form for NaN or infinity, so both become null, and null reads back as an absent
// optional. The fact therefore does not survive the round trip unchanged, which is why the test
// looks at single members and does not compare whole facts.
TEST(FactLine, NonFiniteFiguresWriteAsNull) {
  VendorTotal vt;
  vt.key = "k";
  vt.cost_usd = std::nan("");
  vt.premium_requests = std::numeric_limits<double>::infinity();
  const std::string text = Envelope{1, vt}.encode();
  EXPECT_NE(text.find(R"("cost_usd":null)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("premium_requests":null)"), std::string::npos) << text;
  auto back = Envelope::decode(text);
  ASSERT_TRUE(back);
  EXPECT_FALSE(std::get<VendorTotal>(back->fact).cost_usd);
}

// The turn starts at 1 and ends at 8, so an answer of 8 shows that the end is used. The gap runs
// from 3 to 4: it has no at_ms(), yet order_ms() still places it, at 3.
TEST(FactLine, TimeOfAFact) {
  EXPECT_EQ(Fact(Turn{"p", 1, 8, TurnEnd::Done}).at_ms(), 8);
  EXPECT_EQ(Fact(Gap{"h", 3, 4, 1, 2, {}, GapReason::SpoolFull}).at_ms(), std::nullopt);
  EXPECT_EQ(Fact(Gap{"h", 3, 4, 1, 2, {}, GapReason::SpoolFull}).order_ms(), 3);
  EXPECT_EQ(Fact(full_call()).order_ms(), 1'700'000'000'000);
}

// The line feed is part of the expected text, after the outer brace, and the absent exit code is
// written as null, not left out.
TEST(FactLine, SpoolLineWrapsTheEnvelope) {
  EXPECT_EQ(encode_line(17, Envelope{1, PeerClosed{"p", 2, std::nullopt}}),
            "{\"seq\":17,\"fact\":{\"v\":1,\"type\":\"peer_closed\",\"peer_id\":\"p\",\"at_ms\":2,\"exit\":null}}\n");
}

}  // namespace
}  // namespace usage_stats::facts
