#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "usage/scan/scanner.h"

// The transcript files of the agent programs' current releases, as they
// wrote them against a stand-in model service with fixed counts per call,
// read the way the scanner finds them in each program's home: every model
// call counted once, with its exact tokens.
namespace usage::scan {
namespace {

namespace fs = std::filesystem;

struct Call {
  Tokens tokens;
  uint64_t tool_calls = 0;
  friend bool operator==(const Call&, const Call&) = default;
};

void PrintTo(const Call& call, std::ostream* os) {
  const Tokens& t = call.tokens;
  *os << "{" << t.input << ", " << t.output << ", " << t.cache_read << ", " << t.cache_write << ", " << t.reasoning
      << "; tools " << call.tool_calls << "}";
}

struct Recording {
  const char* name;
  Agent agent;
  fs::path root;  // below the test data folder
  std::string session;
  std::string project;
  std::string version;  // as the samples carry it; empty: none
  std::map<std::string, Call> calls;
};

TEST(CurrentAgentVersions, EveryCallOfTheirTranscriptsCountsOnceWithItsTokens) {
  const fs::path data = KORVALE_USAGE_TESTDATA;
  const Recording recordings[] = {
      // One line per content block, each with the message's whole usage,
      // and "requestRef" without "requestId": four calls, seven lines.
      {"Claude Code 2.1.358",
       Agent::ClaudeCode,
       "claude-code-2.1.358/projects",
       "bdc04591-22bb-455a-9258-7827f90079b2",
       "/tmp/usage-rec/proj",
       "2.1.358",
       {{"cc:msg_standin_0005:2ba055cc-673a-413a-a43f-0825fdc7e4f0", {{1185, 85, 3005, 205, 0}, 1}},
        {"cc:msg_standin_0006:f303f18d-593e-4626-92ac-a8730edaf0cc", {{1222, 70, 3006, 206, 0}, 1}},
        {"cc:msg_standin_0007:e93e9bd1-0339-4cce-a33c-14be03e3bfef", {{1259, 55, 3007, 207, 0}, 0}},
        {"cc:msg_standin_0009:be56851a-beee-4045-b489-5c8fb38b7e76", {{1333, 65, 3009, 209, 0}, 0}}}},
      // A line per content block again, here with "requestId" as well.
      {"Claude Code 2.1.358, a task handed over",
       Agent::ClaudeCode,
       "claude-2.1.358/.claude/projects",
       "ddc2186d-ff00-45af-8450-03d85fe9f539",
       "/home/ada/project",
       "2.1.358",
       {{"cc:msg_standin000000000000000000000002:req_standin000000000000000000000002", {{201, 22, 20, 10, 0}, 1}},
        {"cc:msg_standin000000000000000000000003:req_standin000000000000000000000003", {{301, 32, 30, 15, 0}, 0}}}},
      {"Codex 0.177.3",
       Agent::Codex,
       "codex-0.177.3/sessions",
       "01a2bd80-1be7-72b1-815d-a0b86ca87a87",
       "/tmp/usage-rec/proj",
       "0.177.3",
       {{"cx:r:resp_standin_0001", {{2011, 41, 0, 0, 16}, 1}},
        {"cx:r:resp_standin_0002", {{998, 42, 1024, 0, 16}, 1}},
        {"cx:r:resp_standin_0003", {{1009, 43, 1024, 0, 16}, 0}}}},
      {"Codex 0.177.3, a task handed over",
       Agent::Codex,
       "codex-0.177.3/.codex/sessions",
       "01a2bdaf-0e52-7ac1-881e-c0cd75f57cae",
       "/home/ada/project",
       "0.177.3",
       {{"cx:r:resp_standin000000000000000000000001", {{101, 12, 10, 0, 0}, 1}},
        {"cx:r:resp_standin000000000000000000000003", {{301, 32, 30, 0, 0}, 0}}}},
      // A reply is written first without its tool calls, then again as
      // they are scheduled and run.
      {"Gemini CLI 0.72.0",
       Agent::GeminiCli,
       "gemini-cli-0.72.0/tmp",
       "fd014066-4044-4c61-ba48-8295d6019bfc",
       "/tmp/usage-rec/proj",
       "",
       {{"gm:fd014066-4044-4c61-ba48-8295d6019bfc:a549b9d9-6909-4d60-ad2e-8f912c633aeb", {{2553, 42, 512, 0, 7}, 1}},
        {"gm:fd014066-4044-4c61-ba48-8295d6019bfc:7f21c56f-bc55-4261-9a1a-f6eadc466776", {{2566, 43, 512, 0, 7}, 1}},
        {"gm:fd014066-4044-4c61-ba48-8295d6019bfc:1a16a419-de75-4c17-aa83-53635ca033a4", {{2579, 44, 512, 0, 7}, 0}}}},
      {"Gemini CLI 0.72.0, a task handed over",
       Agent::GeminiCli,
       "gemini-0.72.0/.gemini/tmp",
       "e16653bd-c7a6-4f34-8095-681850f6a65a",
       "/home/ada/project",
       "",
       {{"gm:e16653bd-c7a6-4f34-8095-681850f6a65a:1c2a5713-7294-40cd-af9d-ebe36158e29c", {{201, 22, 20, 0, 0}, 1}},
        {"gm:e16653bd-c7a6-4f34-8095-681850f6a65a:2e018def-b237-434d-a6c7-1c9fd371864f", {{301, 32, 30, 0, 0}, 0}}}},
      {"Copilot CLI 1.0.102, a task handed over",
       Agent::CopilotCli,
       "copilot-1.0.102/.copilot/session-state",
       "06d3532c-8252-4d67-a967-e84027810392",
       "/home/ada/project",
       "1.0.102",
       {{"cp:resp_standin000000000000000000000004", {{401, 42, 40, 0, 0}, 1}},
        {"cp:resp_standin000000000000000000000005", {{501, 52, 50, 0, 0}, 0}}}},
      {"Copilot CLI 1.0.102",
       Agent::CopilotCli,
       "copilot-cli-1.0.102/session-state",
       "983e43ab-017a-41d7-a8e1-b2ac555c8fde",
       "/tmp/usage-rec/proj",
       "1.0.102",
       {{"cp:resp_standin_0008", {{1064, 48, 1024, 0, 16}, 1}},
        {"cp:resp_standin_0009", {{1075, 49, 1024, 0, 16}, 1}},
        {"cp:resp_standin_0010", {{1086, 50, 1024, 0, 16}, 0}}}},
  };
  for (const Recording& r : recordings) {
    SCOPED_TRACE(r.name);
    Scanner scanner({Root{r.agent, data / r.root, std::nullopt}});
    std::map<std::string, Call> calls;
    size_t samples = 0;
    for (const Record& record : scanner.scan()) {
      const auto* s = record.get<UsageSample>();
      if (s == nullptr) continue;
      ++samples;
      EXPECT_EQ(s->agent, r.agent);
      EXPECT_EQ(s->session, r.session);
      EXPECT_EQ(s->project, r.project);
      EXPECT_EQ(s->detail.agent_version.value_or(""), r.version);
      Call& call = calls[s->detail.key];
      call.tokens = Tokens::add(call.tokens, s->tokens);
      call.tool_calls = std::max(call.tool_calls, s->detail.tool_calls.value_or(0));
    }
    EXPECT_EQ(calls, r.calls) << samples << " samples";
    // Read again from the start, as after a rewrite: nothing counts twice.
    for (auto& [path, state] : scanner.files) state = FileState{};
    for (const Record& record : scanner.scan()) {
      if (const auto* s = record.get<UsageSample>()) {
        EXPECT_EQ(s->tokens, Tokens{}) << s->detail.key;
      }
    }
  }
}

}  // namespace
}  // namespace usage::scan
