// The transcript scanner with each agent's parser over one 100 MB
// transcript of that agent, read from the start by a new scanner (two
// scans: one plain file gives at most 64 MiB per scan), in MB/s of
// transcript. The reference in the same run: the Claude Code file read in
// the same 64 MiB pieces and split at its line feeds, nothing parsed.
//
// Each transcript is made of lines in the agent's own format, shaped as its
// current release writes them (see src/usage/testdata): the user's prompts,
// the replies, tool calls and their output, 600 characters of text in
// every line that carries text, and the usage lines between them.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include <fmt/format.h>

#include "test_support/test_support.h"
#include "usage/scan/scanner.h"

namespace {

namespace fs = std::filesystem;

// This is a lower bound. Writing stops after the first turn that reaches it, so a file can end up
// longer by less than one turn.
constexpr size_t kTranscriptBytes = 100'000'000;

// The constructor writes the whole file and its stream closes when it returns, so a finished
// object has a complete transcript on disk. Members are initialised in declaration order: dir must
// stay above root, and root above file, because each path is built from the one before it.
struct Transcript {
  test_support::TempDir dir;
  usage::Agent agent;
  fs::path root;
  fs::path file;
  // Exact size of the transcript, without the side file. It tells scan() when to stop, and the
  // throughput figures of the scanner and of the plain split both rest on it.
  size_t bytes = 0;

  // `turn(i)` gives the lines of turn i; turns are written until the file
  // holds kTranscriptBytes. `side` names a file beside the transcript's
  // folder that the agent keeps there, with its text.
  Transcript(usage::Agent a, const fs::path& under_root, const fs::path& relative,
             const std::function<std::string(size_t)>& turn, const fs::path& side = {},
             std::string_view side_text = {})
      : agent(a), root(dir / under_root), file(root / relative) {
    fs::create_directories(file.parent_path());
    // This needs the folder made just above. The temporary stream closes at the end of the
    // statement, so the side file is complete before the transcript is begun.
    if (!side.empty()) std::ofstream(file.parent_path() / side) << side_text;
    // Binary mode keeps every line feed at one byte on any platform, so the string sizes added up
    // below equal the file's size.
    std::ofstream out(file, std::ios::binary);
    // Turn numbers start at 0 and never repeat. The formats with a header line write it in turn 0,
    // and ids made from the number stay unique. Only whole turns are written, so the file ends
    // with a line feed.
    for (size_t i = 0; bytes < kTranscriptBytes; ++i) {
      const std::string lines = turn(i);
      out << lines;
      bytes += lines.size();
    }
  }
};

// Built once and shared by all four formats. Plain letters need no escaping inside JSON quotes.
const std::string& text() {
  static const std::string t(600, 'w');
  return t;
}

// Streamed assistant messages (each written twice, growing, as the agent
// does), the user's prompts and tool results between them.
std::string claude_turn(size_t i) {
  // Doubled braces are fmt's escape for a single one. The line feed is a separate ordinary
  // literal, because a raw string would keep the backslash and the n as two characters.
  std::string lines = fmt::format(
      R"({{"type":"user","sessionId":"session-1","uuid":"u{0}","timestamp":"2025-06-01T12:{1:02}:00.000Z",)"
      R"("message":{{"role":"user","content":[{{"type":"tool_result","tool_use_id":"toolu_{0}","content":"{2}"}}]}}}})"
      "\n",
      i, i % 60, text());
  // Both copies carry the same message id and request id but differ in uuid and output count. Turn
  // 8 gives a8-1 with 20 output tokens and a8-2 with 40, each with 11 input tokens. Adding up both
  // would count the reply twice.
  for (int copy = 1; copy <= 2; ++copy) {
    lines += fmt::format(
        R"({{"type":"assistant","sessionId":"session-1","requestId":"req_{0}","uuid":"a{0}-{3}",)"
        R"("timestamp":"2025-06-01T12:{1:02}:01.000Z","cwd":"/work/app","version":"1.0.43",)"
        R"("message":{{"id":"msg_{0}","model":"claude-sonnet-4","role":"assistant","stop_reason":"end_turn",)"
        R"("content":[{{"type":"text","text":"{2}"}},{{"type":"tool_use","id":"toolu_{0}","name":"Read","input":{{"file":"a.cpp"}}}}],)"
        R"("usage":{{"input_tokens":{4},"output_tokens":{5},"cache_read_input_tokens":9000,)"
        R"("cache_creation_input_tokens":120,"service_tier":"standard"}}}}}})"
        "\n",
        i, i % 60, text(), copy, 10 + i % 7, 20 * copy);
  }
  return lines;
}

// A session header first; then per turn the prompt, the turn's context,
// reasoning, a command run and its output, the per-call record and the
// running total.
std::string codex_turn(size_t i) {
  // The file name in codex() ends in this same id, so the two have to change together.
  constexpr std::string_view kThread = "01a2bd80-1be7-72b1-815d-a0b86ca87a87";
  std::string lines;
  if (i == 0) {
    lines += fmt::format(
        R"({{"timestamp":"2025-06-01T12:00:00.000Z","ordinal":0,"type":"session_meta","payload":{{"session_id":"{0}",)"
        R"("id":"{0}","timestamp":"2025-06-01T12:00:00.000Z","cwd":"/work/app","originator":"codex_exec",)"
        R"("cli_version":"0.177.3","source":"exec"}}}})"
        "\n",
        kThread);
  }
  // Minutes and seconds follow the turn number within one fixed hour: turn 3725 gives 12:02:05,
  // and turn 3600 is back at 12:00:00. Times therefore repeat in a long transcript, and ids have
  // to tell the turns apart.
  const std::string stamp = fmt::format("2025-06-01T12:{:02}:{:02}.000Z", i / 60 % 60, i % 60);
  // Padding to 12 digits keeps the shape of a UUID: the id of turn 7 ends in 000000000007.
  const std::string turn_id = fmt::format("01a2bd80-1c20-7422-9caa-{:012}", i);
  // The total is input plus output, and the cached and reasoning counts are not added on top: turn
  // 3 has 2003 + 41 = 2044.
  const std::string usage = fmt::format(
      R"({{"input_tokens":{},"cached_input_tokens":1024,"cache_write_input_tokens":0,"output_tokens":41,)"
      R"("reasoning_output_tokens":16,"total_tokens":{}}})",
      2000 + i % 50, 2041 + i % 50);
  // The running total grows by a fixed step per turn, and i + 1 lets turn 0 already hold one step.
  // At turn 1 it reads 4000 input, 82 output and 4082 in total.
  const std::string total = fmt::format(
      R"({{"input_tokens":{},"cached_input_tokens":{},"cache_write_input_tokens":0,"output_tokens":{},)"
      R"("reasoning_output_tokens":{},"total_tokens":{}}})",
      2000 * (i + 1), 1024 * (i + 1), 41 * (i + 1), 16 * (i + 1), 2041 * (i + 1));
  // The usage and total objects go in as finished strings. fmt does not look for braces inside
  // arguments, so theirs are not doubled again. The turn's usage appears both in
  // token_usage_record and, as last_token_usage, in token_count, so one call is reported by two
  // lines. The backslashes in "arguments" survive the raw string and give JSON text inside a JSON
  // string.
  lines += fmt::format(
      R"({{"timestamp":"{0}","ordinal":1,"type":"event_msg","payload":{{"type":"task_started","turn_id":"{1}",)"
      R"("started_at":1798475619,"model_context_window":258400}}}})"
      "\n"
      R"({{"timestamp":"{0}","ordinal":2,"type":"response_item","payload":{{"type":"message","id":"msg_{2}",)"
      R"("role":"user","content":[{{"type":"input_text","text":"{3}"}}],)"
      R"("internal_chat_message_metadata_passthrough":{{"turn_id":"{1}"}}}}}})"
      "\n"
      R"({{"timestamp":"{0}","ordinal":3,"type":"turn_context","payload":{{"turn_id":"{1}","cwd":"/work/app",)"
      R"("approval_policy":"on-request","model":"gpt-5.5","effort":"medium","summary":"auto"}}}})"
      "\n"
      R"({{"timestamp":"{0}","ordinal":4,"type":"response_item","payload":{{"type":"reasoning","id":"rs_{2}",)"
      R"("summary":[{{"type":"summary_text","text":"{3}"}}],"content":null,"encrypted_content":null}}}})"
      "\n"
      R"({{"timestamp":"{0}","ordinal":5,"type":"response_item","payload":{{"type":"function_call","status":"completed",)"
      R"("id":"fc_{2}","name":"exec_command","arguments":"{{\"cmd\": \"echo run-{2}\"}}","call_id":"call_{2}"}}}})"
      "\n"
      R"({{"timestamp":"{0}","ordinal":6,"type":"token_usage_record","payload":{{"thread_id":"{4}","turn_id":"{1}",)"
      R"("session_id":"{4}","response_id":"resp_{2}","model":"gpt-5.5","usage":{5},"turn_token_usage":{5},)"
      R"("thread_token_usage":{6}}}}})"
      "\n"
      R"({{"timestamp":"{0}","ordinal":7,"type":"event_msg","payload":{{"type":"item_completed","thread_id":"{4}",)"
      R"("turn_id":"{1}","item":{{"type":"CommandExecution","id":"call_{2}","command":["/bin/bash","-lc","echo run"],)"
      R"("aggregated_output":"{3}","exit_code":0}}}}}})"
      "\n"
      R"({{"timestamp":"{0}","ordinal":8,"type":"response_item","payload":{{"type":"function_call_output",)"
      R"("id":"fco_{2}","call_id":"call_{2}","output":"{3}"}}}})"
      "\n"
      R"({{"timestamp":"{0}","ordinal":9,"type":"event_msg","payload":{{"type":"token_count","info":{{)"
      R"("total_token_usage":{6},"last_token_usage":{5},"model_context_window":258400}},)"
      R"("rate_limits":{{"limit_id":"codex","primary":null,"secondary":null}}}}}})"
      "\n",
      stamp, turn_id, i, text(), kThread, usage, total);
  return lines;
}

// The header line first; then per turn the prompt, the reply written as
// it grows (without and then with its tool call), the tool's answer and the
// "$set" lines between them.
std::string gemini_turn(size_t i) {
  std::string lines;
  if (i == 0) {
    // This text does not pass through fmt, so its braces are single. The session id begins with
    // the eight characters that end the file name in gemini().
    lines +=
        R"({"sessionId":"fd014066-4044-4c61-ba48-8295d6019bfc","projectHash":"11777f86b16e","startTime":"2025-06-01T12:00:00.000Z",)"
        R"("lastUpdated":"2025-06-01T12:00:00.000Z","kind":"main"})"
        "\n";
  }
  const std::string stamp = fmt::format("2025-06-01T12:{:02}:{:02}.000Z", i / 60 % 60, i % 60);
  // The closing brace is left off on purpose, so that the same text can either be ended at once or
  // be continued with tool calls. The total is input, output and thoughts without the cached part:
  // turn 4 has 3004 + 35 + 7 = 3046.
  const std::string reply = fmt::format(
      R"({{"id":"reply-{0}","timestamp":"{1}","type":"gemini","content":"{2}","thoughts":[],)"
      R"("tokens":{{"input":{3},"output":35,"cached":512,"thoughts":7,"tool":0,"total":{4}}},"model":"gemini-3.1-pro-preview")",
      i, stamp, text(), 3000 + i % 50, 3042 + i % 50);
  // The reply goes in twice as {3}: first followed only by its closing brace, then by toolCalls
  // and the brace. Both lines have the same id and the same token counts, so they stand for one
  // reply.
  lines += fmt::format(
      R"({{"id":"user-{0}","timestamp":"{1}","type":"user","content":[{{"text":"{2}"}}]}})"
      "\n"
      R"({{"$set":{{"lastUpdated":"{1}"}}}})"
      "\n"
      "{3}}}\n"
      R"({{"$set":{{"lastUpdated":"{1}"}}}})"
      "\n"
      R"({3},"toolCalls":[{{"id":"run_shell_command_{0}","name":"run_shell_command","args":{{"command":"echo run"}},)"
      R"("status":"success","timestamp":"{1}"}}]}})"
      "\n"
      R"({{"id":"result-{0}","timestamp":"{1}","type":"user","content":[{{"functionResponse":{{"id":"run_shell_command_{0}",)"
      R"("name":"run_shell_command","response":{{"output":"{2}"}}}}}}]}})"
      "\n"
      R"({{"$set":{{"lastUpdated":"{1}"}}}})"
      "\n",
      i, stamp, text(), reply);
  return lines;
}

// The session start first; then per turn the prompt, the turn's start, its
// usage record, the reply with a tool request, the tool's run and output
// and the turn's end.
std::string copilot_turn(size_t i) {
  std::string lines;
  if (i == 0) {
    // The session id is also the folder name in copilot() and the sourceSessionId of each usage
    // record below, so all three have to agree.
    lines +=
        R"({"type":"session.start","data":{"sessionId":"983e43ab-017a-41d7-a8e1-b2ac555c8fde","version":1,)"
        R"("producer":"copilot-agent","copilotVersion":"1.0.102","startTime":"2025-06-01T12:00:00.000Z",)"
        R"("selectedModel":"gpt-5.5","context":{"cwd":"/work/app"}},"id":"start-0","timestamp":"2025-06-01T12:00:00.000Z"})"
        "\n";
  }
  const std::string stamp = fmt::format("2025-06-01T12:{:02}:{:02}.000Z", i / 60 % 60, i % 60);
  // Seven events form a chain through parentId: in turn 5, ev-b5 names ev-a5, and so on up to
  // ev-g5. The first event of each turn has the fixed parent "p". Only session.usage_record
  // carries token counts. The user message holds the long text twice, as content and as
  // transformedContent.
  lines += fmt::format(
      R"({{"type":"user.message","data":{{"content":"{2}","transformedContent":"{2}","messageId":"m-{0}",)"
      R"("interactionId":"i-{0}","turnId":"{0}"}},"id":"ev-a{0}","timestamp":"{1}","parentId":"p"}})"
      "\n"
      R"({{"type":"assistant.turn_start","data":{{"turnId":"{0}","interactionId":"i-{0}"}},"id":"ev-b{0}",)"
      R"("timestamp":"{1}","parentId":"ev-a{0}"}})"
      "\n"
      R"({{"type":"session.usage_record","data":{{"usage":{{"model":"gpt-5.5","modelDisplayName":"gpt-5.5",)"
      R"("inputTokens":{3},"outputTokens":48,"cacheReadTokens":1024,"cacheWriteTokens":0,"reasoningTokens":16,)"
      R"("cost":0.0,"duration":92,"timeToFirstTokenMs":88.413597,"initiator":"user","maxPromptTokens":922000,)"
      R"("apiCallId":"resp_{0}","accounting":{{"sourceSessionId":"983e43ab-017a-41d7-a8e1-b2ac555c8fde",)"
      R"("sequence":{0},"usageId":"resp_{0}"}},"numToolCalls":1,"toolCounts":{{"bash":1}},"finishReason":"tool_calls"}}}},)"
      R"("id":"ev-c{0}","timestamp":"{1}","parentId":"ev-b{0}"}})"
      "\n"
      R"({{"type":"assistant.message","data":{{"messageId":"am-{0}","model":"gpt-5.5","content":"{2}",)"
      R"("toolRequests":[{{"toolCallId":"call_{0}","name":"bash","arguments":{{"command":"echo run"}},"type":"function"}}],)"
      R"("interactionId":"i-{0}","turnId":"{0}"}},"id":"ev-d{0}","timestamp":"{1}","parentId":"ev-c{0}"}})"
      "\n"
      R"({{"type":"tool.execution_start","data":{{"toolCallId":"call_{0}","toolName":"bash","arguments":{{"command":"echo run"}},)"
      R"("turnId":"{0}","model":"gpt-5.5"}},"id":"ev-e{0}","timestamp":"{1}","parentId":"ev-d{0}"}})"
      "\n"
      R"({{"type":"tool.execution_complete","data":{{"toolCallId":"call_{0}","model":"gpt-5.5","turnId":"{0}",)"
      R"("success":true,"result":{{"content":"{2}"}}}},"id":"ev-f{0}","timestamp":"{1}","parentId":"ev-e{0}"}})"
      "\n"
      R"({{"type":"assistant.turn_end","data":{{"turnId":"{0}"}},"id":"ev-g{0}","timestamp":"{1}","parentId":"ev-f{0}"}})"
      "\n",
      i, stamp, text(), 2000 + i % 50);
  return lines;
}

// The file is written on the first call and then kept, because the library may call a benchmark
// function several times while it settles the number of iterations. A benchmark that is filtered
// out never asks for its transcript, so that file is not written. The other three accessors work
// the same way.
const Transcript& claude() {
  static const Transcript t(usage::Agent::ClaudeCode, "projects", "-work-app/session-1.jsonl", claude_turn);
  return t;
}

const Transcript& codex() {
  static const Transcript t(usage::Agent::Codex, "sessions",
                            "2025/06/01/rollout-2025-06-01T12-00-00-01a2bd80-1be7-72b1-815d-a0b86ca87a87.jsonl",
                            codex_turn);
  return t;
}

const Transcript& gemini() {
  // The side path is taken from the chats folder, so .project_root lands one level up, in app.
  static const Transcript t(usage::Agent::GeminiCli, "tmp", "app/chats/session-2025-06-01T12-00-fd014066.jsonl",
                            gemini_turn, "../.project_root", "/work/app\n");
  return t;
}

const Transcript& copilot() {
  static const Transcript t(usage::Agent::CopilotCli, "session-state",
                            "983e43ab-017a-41d7-a8e1-b2ac555c8fde/events.jsonl", copilot_turn, "workspace.yaml",
                            "cwd: /work/app\n");
  return t;
}

// The accessor runs while the argument is evaluated, so the transcript is complete before the
// timed loop begins.
void scan(benchmark::State& state, const Transcript& t) {
  size_t records = 0;
  for (auto _ : state) {
    // A scanner that has read the file to its end would leave the loop below at once, so each
    // iteration needs its own. Its construction is part of the measured time.
    usage::scan::Scanner scanner({usage::scan::Root{t.agent, t.root, std::nullopt}});
    while (scanner.bytes_read < t.bytes) records += scanner.scan().size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.bytes));
  // Records add up over all iterations, and dividing gives the number found per pass. That figure
  // does not depend on how many iterations were run.
  state.counters["records"] = static_cast<double>(records) / static_cast<double>(state.iterations());
}

void ScannerWithClaudeParser(benchmark::State& state) { scan(state, claude()); }
void ScannerWithCodexParser(benchmark::State& state) { scan(state, codex()); }
void ScannerWithGeminiParser(benchmark::State& state) { scan(state, gemini()); }
void ScannerWithCopilotParser(benchmark::State& state) { scan(state, copilot()); }
BENCHMARK(ScannerWithClaudeParser)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ScannerWithCodexParser)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ScannerWithGeminiParser)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ScannerWithCopilotParser)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void PlainLineSplit(benchmark::State& state) {
  const Transcript& t = claude();
  size_t lines = 0;
  // Allocated and filled before the timed loop and then reused, so only reading and searching are
  // measured.
  std::string piece(usage::scan::kScanBudget, '\0');
  for (auto _ : state) {
    std::ifstream in(t.file, std::ios::binary);
    while (in) {
      // The last, short read sets the stream's end and fail flags, but gcount() still gives the
      // bytes that arrived, so the tail is searched before the loop ends. The search must stop at
      // gcount(), because bytes of the previous piece remain behind it.
      in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
      const char* p = piece.data();
      const char* end = p + in.gcount();
      while (const void* lf = std::memchr(p, '\n', static_cast<size_t>(end - p))) {
        // Line feeds are counted and no line is collected, so a line cut by the border between two
        // pieces still counts once.
        ++lines;
        p = static_cast<const char*>(lf) + 1;
      }
    }
    // Makes the count an observable result, so that the search cannot be optimised away.
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.bytes));
}
BENCHMARK(PlainLineSplit)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
