/*
 * Pins the exact text of transcript lines, so a change in member order, escaping or left-out
 * members fails here. Most observations go through a table with the fixed time 1234; the tick,
 * kind and view lines are checked one by one.
 */
#include "attention/transcript.h"

#include <gtest/gtest.h>

namespace attention::transcript {
namespace {

TEST(AttentionTranscript, LinesByteForByte) {
  const std::pair<Observation, std::string_view> cases[] = {
      {observe::Output{512}, R"({"t":1234,"o":"output","bytes":512})"},
      {observe::Hook{"Stop", R"({"a":1})"}, R"({"t":1234,"o":"hook","kind":"Stop","payload":"{\"a\":1}"})"},
      {observe::Notify{std::nullopt, "done"}, R"({"t":1234,"o":"notify","title":null,"body":"done"})"},
      {observe::Notify{"Claude", "waits \u00E9"}, R"({"t":1234,"o":"notify","title":"Claude","body":"waits )"
                                                  "\u00E9\"}"},
      {observe::Bell{}, R"({"t":1234,"o":"bell"})"},
      {observe::Answer{}, R"({"t":1234,"o":"answer"})"},
      {observe::Key{}, R"({"t":1234,"o":"key"})"},
      {observe::Screen{"a\n\x1b[0m\t\\\""}, R"({"t":1234,"o":"screen","text":"a\n\u001b[0m\t\\\""})"},
      {observe::Exit{false, 1}, R"({"t":1234,"o":"exit","success":false,"code":1})"},
      {observe::Exit{true, 0}, R"({"t":1234,"o":"exit","success":true,"code":0})"},
      {observe::Exit{false, 1, true}, R"({"t":1234,"o":"exit","success":false,"code":1,"stopped":true})"},
  };
  // An empty optional never equals a text, so a case that wrongly gave no line would fail too.
  for (const auto& [observation, line] : cases) EXPECT_EQ(observation_line(1234, observation), line);
  EXPECT_EQ(observation_line(1234, observe::Tick{}), std::nullopt);

  EXPECT_EQ(kind_line(Kind::Shell), R"({"tracker":"shell"})");
  EXPECT_EQ(kind_change_line(1234, Kind::AgentHooks), R"({"t":1234,"tracker":"agent_hooks"})");
  EXPECT_EQ(kind_change_line(5, Kind::Agent), R"({"t":5,"tracker":"agent"})");
  EXPECT_EQ(view_line(1234, "x\ny"), R"({"t":1234,"o":"view","text":"x\ny"})");
}

}  // namespace
}  // namespace attention::transcript
