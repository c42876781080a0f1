/*
 * Holds record_json to the generic JSON writer on calls chosen for their extremes: defaults, all
 * kinds of values set, texts to escape, the largest numbers and absent members. Each call is
 * written both ways and compared byte for byte, then read back and, where its text survives the
 * trip, compared with the call it came from.
 */
#include "usage_db/internal/record_json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/json/json.h"
#include "usage_stats/facts/call.h"

namespace usage_db::internal {
namespace {

namespace facts = usage_stats::facts;

// The numbers all differ, so a value written under another member's name cannot go unnoticed.
facts::Call every_member_set() {
  facts::Call c;
  c.key = "cc:msg_1:req_1";
  c.agent = usage::Agent::Codex;
  c.agent_version = "2.1.0";
  c.session = "s-1";
  c.source_session = "s-0";
  c.model = "gpt-5";
  c.at_ms = -5;
  c.counts = {1, 2, 3, 4, 5, 6, 7};
  c.tool_calls = 8;
  c.duration_ms = 9;
  c.context_tokens = 10;
  c.context_window = 11;
  c.stop_reason = "end_turn";
  c.status = facts::Status::Aborted;
  c.kind = facts::Kind::Adjustment;
  c.speed = "fast";
  c.service_tier = "priority";
  c.inference_geo = "eu";
  c.web_search_requests = 12;
  c.web_fetch_requests = 13;
  c.cache_ttl_s = 14;
  c.vendor_credits_nano = 15;
  c.account = "team";
  c.cwd = "/work/app";
  return c;
}

// Whatever the call holds, its text is the generic writer's to the byte:
// readers of the stored call take either.
TEST(RecordJson, ACallReadsAsTheGenericWriterWritesIt) {
  struct Case {
    const char* name;
    facts::Call call;
    // False only where reading back cannot give the same call; the text must still match the
    // generic writer's.
    bool reads_back_the_same = true;
  };
  std::vector<Case> cases;
  cases.push_back({"every member at its default", facts::Call{}});
  cases.push_back({"every member set", every_member_set()});
  {
    facts::Call c = every_member_set();
    // The space after \x07 ends the escape; without it C++ would take the "de" of "delete" as
    // further hex digits.
    c.key = "quote \" backslash \\ newline \n tab \t bell \x07 delete \x7f";
    c.cwd = "/home/\xc3\xa9t\xc3\xa9/\xe2\x9c\x93";
    c.model = "broken \xc3 utf-8 \xff";
    // Broken UTF-8 comes back replaced, as from the generic writer.
    cases.push_back({"texts that need escaping", c, false});
  }
  {
    facts::Call c = every_member_set();
    // These counts are above what a signed 64-bit integer holds, so a writer that went through one
    // would show here.
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    c.at_ms = std::numeric_limits<int64_t>::min();
    c.counts = {kMax, kMax, kMax, kMax, kMax, kMax, kMax};
    c.tool_calls = kMax;
    c.web_search_requests = kMax;
    cases.push_back({"numbers at their ends", c});
  }
  {
    facts::Call c = every_member_set();
    c.agent = usage::Agent::GeminiCli;
    c.status = facts::Status::Error;
    c.kind = facts::Kind::Side;
    // Starting from a full call, this leaves some optional members without a value, while the key
    // stays present but empty.
    c.agent_version.reset();
    c.tool_calls.reset();
    c.key.clear();
    cases.push_back({"other words, some members absent, an empty key", c});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = record_json(c.call);
    EXPECT_EQ(text, json::write(c.call));
    auto back = json::read<facts::Call>(text);
    // Matching bytes only show that the two writers agree; reading back shows that the text still
    // carries the call.
    ASSERT_TRUE(back) << back.error().text();
    if (c.reads_back_the_same) {
      EXPECT_EQ(*back, c.call);
    }
  }
}

}  // namespace
}  // namespace usage_db::internal
