#pragma once

// A stand-in for the model services the agent programs talk to, for the
// end-to-end tests that run the real programs: an HTTP server on 127.0.0.1
// (port 0: the kernel picks one) that speaks
//   - the Messages API (Claude Code): POST /v1/messages, streamed as
//     server-sent events or whole, POST /v1/messages/count_tokens, and the
//     HEAD / GET probes it sends at start-up;
//   - the Responses API (Codex, and Copilot CLI with a key of its own):
//     POST /v1/responses, streamed or whole, GET /v1/models;
//   - the Gemini API (Gemini CLI): POST /v1beta/models/<model>:streamGenerateContent
//     (?alt=sse), :generateContent and :countTokens.
//
// It is scripted by the conversation (script.h): a newest prompt with a line
// "run: <command>" (or "run unsandboxed: <command>", which Codex must have
// approved) gets a call of the program's shell tool for that command
// (Bash for Claude Code, run_shell_command for Gemini CLI, the shell tool the
// request offers for Codex and Copilot CLI); the tool's result gets a short
// final text quoting its output; anything else a short text. A side request
// that offers no shell tool (a title, a quota probe, a small fast-model call)
// gets text, or JSON that fits the schema it asks for. Every answer reports
// token usage from its call number (`usage_for_call`), so tests can count
// calls and tokens exactly, and every request is recorded (`requests()`).
//
// How each program is pointed here (the README beside this file says more,
// and tests/agents/agent_programs.h's prepare_home() does it):
//   Claude Code   ANTHROPIC_BASE_URL=<base_url()>, ANTHROPIC_API_KEY or
//                 ANTHROPIC_AUTH_TOKEN=<any>
//   Codex         a model provider in $CODEX_HOME/config.toml with
//                 base_url = "<base_url()>/v1", wire_api = "responses" and
//                 env_key naming a variable that holds any key
//   Copilot CLI   COPILOT_PROVIDER_BASE_URL=<base_url()>/v1,
//                 COPILOT_PROVIDER_WIRE_API=responses,
//                 COPILOT_PROVIDER_API_KEY=<any>, COPILOT_MODEL=<model>,
//                 COPILOT_OFFLINE=true
//   Gemini CLI    GOOGLE_GEMINI_BASE_URL=<base_url()>, GEMINI_API_KEY=<any>
//                 and the API key chosen in ~/.gemini/settings.json

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace model_standin {

// The usage every answer reports, from its call number (1 for the first
// answer of a server, counting answers of every API; count_tokens and
// listings are no calls). Each API reports it in its own terms:
//   Messages   input_tokens = input, cache_read_input_tokens = cached,
//              cache_creation_input_tokens = cache_write, output_tokens = output
//   Responses  input_tokens = input + cached, cached_tokens = cached,
//              output_tokens = output, total_tokens = input + cached + output
//   Gemini     promptTokenCount = input + cached, cachedContentTokenCount = cached,
//              candidatesTokenCount = output, totalTokenCount = the three
// (the Responses and Gemini APIs have no cache writes).
struct Usage {
  long input = 0;
  long cached = 0;
  long cache_write = 0;
  long output = 0;
};
Usage usage_for_call(int call);

// One request the server received.
struct Recorded {
  std::string method;
  std::string path;   // without the query
  std::string query;  // "alt=sse", "beta=true", … ("" when none)
  // "messages", "count_tokens", "responses", "generate" (the Gemini API's
  // answers), "models", "probe" (a start-up check), "unknown" (answered 404)
  std::string api;
  std::string model;        // as the request named it ("" when none)
  std::string body_sha256;  // hex digest of the request body
  bool streamed = false;
  // For answers only: the call number, the usage reported, the newest input
  // the answer answered (a prompt's text or a tool's output; none for a
  // request that asks for JSON of a schema), the command the answer asked
  // to run (none for text) and the answer's text.
  int call = 0;
  std::optional<Usage> usage;
  std::string input;
  std::optional<std::string> command;
  std::string text;
};

struct Options {
  // A wait before each answer's first byte, so a recording can catch the
  // program's working screen. No answer waits by default.
  std::chrono::milliseconds answer_delay{0};
  // A folder each request's body is written to ("<n>-<api>.json", n counting
  // requests from 1), for reading what a program sends; none by default.
  std::string dump_dir;
};

class Server {
 public:
  // Listens on 127.0.0.1 at a port the kernel picks (or `port` when not 0).
  static std::expected<std::unique_ptr<Server>, std::string> start(Options options = {}, int port = 0);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  int port() const;
  // "http://127.0.0.1:<port>", without a trailing slash.
  std::string base_url() const;

  // Every request so far, oldest first.
  std::vector<Recorded> requests() const;
  // Only the answers (requests with a call number), oldest first.
  std::vector<Recorded> calls() const;
  // Only the answers that asked to run `command`.
  std::vector<Recorded> calls_running(const std::string& command) const;

  struct State;

 private:
  Server();
  std::unique_ptr<State> state_;
};

}  // namespace model_standin
