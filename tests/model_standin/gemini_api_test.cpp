// The Gemini API's face of the stand-in, as Gemini CLI talks to it: which
// input of a request the model answers.
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "standin.h"

namespace model_standin {
namespace {

// The tools Gemini CLI offers, of which the stand-in looks for its shell.
nlohmann::json shell_tool() {
  nlohmann::json declaration = nlohmann::json::object();
  declaration["name"] = "run_shell_command";
  declaration["description"] = "Runs a shell command.";
  nlohmann::json tool = nlohmann::json::object();
  tool["functionDeclarations"] = nlohmann::json::array({declaration});
  return nlohmann::json::array({tool});
}

// A conversation of one user content holding these texts.
nlohmann::json user(std::vector<std::string> texts) {
  nlohmann::json parts = nlohmann::json::array();
  for (auto& t : texts) {
    nlohmann::json part = nlohmann::json::object();
    part["text"] = std::move(t);
    parts.push_back(std::move(part));
  }
  nlohmann::json content = nlohmann::json::object();
  content["role"] = "user";
  content["parts"] = std::move(parts);
  return nlohmann::json::array({content});
}

// The command the stand-in's answer to `contents` calls the shell tool for;
// none when it answers with text.
std::optional<std::string> command_for(const nlohmann::json& contents) {
  auto server = Server::start();
  EXPECT_TRUE(server) << server.error();
  if (!server) return std::nullopt;
  httplib::Client client((*server)->base_url());
  nlohmann::json body = nlohmann::json::object();
  body["contents"] = contents;
  body["tools"] = shell_tool();
  const auto res = client.Post("/v1beta/models/gemini-test:generateContent", body.dump(), "application/json");
  EXPECT_TRUE(res);
  if (!res) return std::nullopt;
  EXPECT_EQ(res->status, 200) << res->body;
  const auto calls = (*server)->calls();
  EXPECT_EQ(calls.size(), 1u);
  return calls.empty() ? std::nullopt : calls.back().command;
}

constexpr const char* kContext = "<session_context>\nThis is the Gemini CLI.\n</session_context>";

TEST(StandinGemini, AnswersTheNewestPromptOfAUserContentThatHoldsSeveral) {
  // A first prompt comes after the session's context, in one content.
  EXPECT_EQ(command_for(user({kContext, "run: touch one"})), "touch one");
  // A prompt whose turn was cancelled stays, and the next joins it: the
  // newest one is answered, and a task's id is the newest task's.
  EXPECT_EQ(command_for(user({kContext, "run: touch one", "run: touch two"})), "touch two");
  EXPECT_EQ(command_for(user({kContext, "[korvale] Task t-1 from A:\n\nrun: korvale result {task} one",
                               "[korvale] Task t-2 from A:\n\nrun: korvale result {task} two"})),
            "korvale result t-2 two");
  // A newest prompt that names no command gets text, whatever came before.
  EXPECT_EQ(command_for(user({kContext, "run: touch one", "hello"})), std::nullopt);
  // Blank texts are no prompt.
  EXPECT_EQ(command_for(user({kContext, "run: touch one", "  \n"})), "touch one");
}

}  // namespace
}  // namespace model_standin
