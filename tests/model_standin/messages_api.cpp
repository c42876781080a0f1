// The Messages API as Claude Code uses it: POST /v1/messages (streamed as
// server-sent events when the request says "stream": true, else one JSON
// message) and POST /v1/messages/count_tokens.

#include "script.h"
#include "state.h"

namespace model_standin {
namespace {

// Answers each message request by building one complete JSON message and, for a streamed request,
// cutting that message into events, so both forms carry the same content. The body yields either a
// schema to fill or a Turn for answer(); the Reply becomes content blocks, and its command decides
// both the tool_use block and the stop reason. The record gathers model, input and reply on the
// way, and must be numbered before its call and usage are read and read before it is moved into
// the state.
constexpr const char* kShellTool = "Bash";

// Takes both forms of content, a plain string or an array of blocks. Only the text blocks at this
// level count, joined by newlines, so text inside a tool_result block is not mistaken for
// something typed. Any other type gives an empty string.
std::string text_of(const nlohmann::json& content) {
  if (content.is_string()) return content.get<std::string>();
  std::string text;
  if (!content.is_array()) return text;
  for (const auto& block : content) {
    if (block.is_object() && block.value("type", "") == "text" && block.contains("text") && block["text"].is_string()) {
      if (!text.empty()) text += "\n";
      text += block["text"].get<std::string>();
    }
  }
  return text;
}

// The newest user message: a tool's result when it holds one, else its
// text. A message that holds both a result and a prompt naming a command
// (the prompt typed while the tool's call was denied, which the program
// sends with the denial) is that prompt.
Turn newest_turn(const nlohmann::json& body) {
  const auto messages = body.find("messages");
  if (messages == body.end() || !messages->is_array()) return {};
  for (auto m = messages->rbegin(); m != messages->rend(); ++m) {
    // A message without a role is skipped here, as are the assistant's, so the newest one marked
    // "user" decides.
    if (!m->is_object() || m->value("role", "") != "user") continue;
    const auto& content = (*m)["content"];
    if (content.is_array()) {
      std::string results;
      bool any = false;
      for (const auto& block : content) {
        if (!block.is_object() || block.value("type", "") != "tool_result") continue;
        any = true;
        // One arm is an existing value and the other a new one, so the expression makes a
        // temporary copy, which the reference keeps alive to the end of this round. A result
        // without content becomes null and adds empty text.
        const auto& inner = block.contains("content") ? block["content"] : nlohmann::json();
        if (!results.empty()) results += "\n";
        results += text_of(inner);
      }
      const std::string typed = text_of(content);
      // This test must come before the plain result case, or the typed command would be lost. Text
      // that neither names a command nor asks for the limit leaves the message a tool result, and
      // that text is dropped.
      if (any && (named_command(typed) || asks_for_limit(typed))) {
        return Turn{.kind = Turn::Kind::kPrompt, .text = typed};
      }
      if (any) return Turn{.kind = Turn::Kind::kToolResult, .text = results};
    }
    return Turn{.kind = Turn::Kind::kPrompt, .text = text_of(content)};
  }
  return {};
}

bool offers_shell_tool(const nlohmann::json& body) {
  const auto tools = body.find("tools");
  if (tools == body.end() || !tools->is_array()) return false;
  for (const auto& tool : *tools) {
    if (tool.is_object() && tool.value("name", "") == kShellTool) return true;
  }
  return false;
}

// The JSON schema a request asks its answer to fit, if any.
const nlohmann::json* asked_schema(const nlohmann::json& body) {
  for (const char* holder : {"output_format", "output_config"}) {
    const auto h = body.find(holder);
    if (h == body.end() || !h->is_object()) continue;
    const nlohmann::json* format = &*h;
    // The schema may sit in the holder itself or one level down under "format"; both shapes work
    // for both holders. The pointer returned leads into body, which must outlive it.
    if (auto f = h->find("format"); f != h->end() && f->is_object()) format = &*f;
    if (format->value("type", "") == "json_schema" && format->contains("schema")) return &(*format)["schema"];
  }
  return nullptr;
}

// With final_counts false, output_tokens is 1, for the message that opens a stream before its text
// has been sent. Cached tokens stand beside input_tokens and are not part of it: input 100 and
// cached 40 are reported as 100 and 40.
nlohmann::json usage_json(const Usage& u, bool final_counts) {
  return {{"input_tokens", u.input},
          {"cache_creation_input_tokens", u.cache_write},
          {"cache_read_input_tokens", u.cached},
          {"cache_creation", {{"ephemeral_5m_input_tokens", u.cache_write}, {"ephemeral_1h_input_tokens", 0}}},
          {"output_tokens", final_counts ? u.output : 1},
          {"service_tier", "standard"}};
}

nlohmann::json content_blocks(const Reply& reply, int call) {
  nlohmann::json blocks = nlohmann::json::array();
  // The text block comes first even when its text is empty, so it has index 0 in a stream and a
  // tool call has index 1.
  blocks.push_back({{"type", "text"}, {"text", reply.text}});
  if (reply.command) {
    blocks.push_back({{"type", "tool_use"},
                      {"id", make_id("toolu_", call)},
                      {"name", kShellTool},
                      // The longest wait the tool takes: `korvale ask` waits for
                      // another agent, which a loaded machine makes slow.
                      {"input",
                       {{"command", *reply.command},
                        {"description", "Run the command the prompt names"},
                        {"timeout", 600000}}}});
  }
  return blocks;
}

std::vector<std::string> stream_of(const nlohmann::json& message, const Usage& usage) {
  std::vector<std::string> events;
  auto start = message;
  // The opening message goes out without content or stop reason. The client builds the content
  // from the deltas that follow, so leaving the blocks in would give it the same text twice.
  start["content"] = nlohmann::json::array();
  start["stop_reason"] = nullptr;
  start["usage"] = usage_json(usage, false);
  events.push_back(sse_event("message_start", {{"type", "message_start"}, {"message", start}}));
  int index = 0;
  for (const auto& block : message["content"]) {
    if (block["type"] == "text") {
      events.push_back(sse_event("content_block_start", {{"type", "content_block_start"},
                                                         {"index", index},
                                                         {"content_block", {{"type", "text"}, {"text", ""}}}}));
      // Sent once at most, right after the first block opens.
      if (index == 0) events.push_back(sse_event("ping", {{"type", "ping"}}));
      // Two deltas, so the program assembles the text as it does a real stream.
      const std::string text = block["text"];
      // "hello" is sent as "he" and "llo"; a single character gives an empty first piece.
      const auto half = text.size() / 2;
      for (const auto& piece : {text.substr(0, half), text.substr(half)}) {
        events.push_back(sse_event("content_block_delta", {{"type", "content_block_delta"},
                                                           {"index", index},
                                                           {"delta", {{"type", "text_delta"}, {"text", piece}}}}));
      }
    } else {
      // A tool call opens with an empty input, and its arguments follow as JSON text in a string,
      // not as an object. The client joins such pieces and parses them when the block stops; here
      // one piece holds them all.
      auto opened = block;
      opened["input"] = nlohmann::json::object();
      events.push_back(sse_event("content_block_start",
                                 {{"type", "content_block_start"}, {"index", index}, {"content_block", opened}}));
      events.push_back(
          sse_event("content_block_delta",
                    {{"type", "content_block_delta"},
                     {"index", index},
                     {"delta", {{"type", "input_json_delta"}, {"partial_json", block["input"].dump()}}}}));
    }
    events.push_back(sse_event("content_block_stop", {{"type", "content_block_stop"}, {"index", index}}));
    ++index;
  }
  // The stop reason and the full output count come only now, after every block is closed, and take
  // the place of the null and the 1 sent in message_start.
  events.push_back(sse_event("message_delta", {{"type", "message_delta"},
                                               {"delta", {{"stop_reason", message["stop_reason"]}, {"stop_sequence", nullptr}}},
                                               {"usage", usage_json(usage, true)}}));
  events.push_back(sse_event("message_stop", {{"type", "message_stop"}}));
  return events;
}

void answer_messages(Server::State& state, const httplib::Request& req, httplib::Response& res) {
  auto record = state.begin(req, "messages");
  const auto body = body_json(req);
  if (!body.is_object()) {
    state.add(record);
    send_json(res, {{"type", "error"}, {"error", {{"type", "invalid_request_error"}, {"message", "the body is not JSON"}}}},
              std::chrono::milliseconds(0), 400);
    return;
  }
  record.model = body.value("model", "");
  record.streamed = body.value("stream", false);
  // Comes after the body check, so a request refused with 400 is recorded without being numbered
  // here.
  state.number(record);

  Reply reply;
  // A schema takes precedence over the script: answer() is not called, and the text is the filled
  // schema as JSON.
  if (const auto* schema = asked_schema(body)) {
    reply.text = fill_schema(*schema).dump();
  } else {
    const Turn turn = newest_turn(body);
    record.input = turn.text;
    reply = answer(turn, offers_shell_tool(body));
  }
  record.command = reply.command;
  record.text = reply.text;
  if (reply.limited) {
    // The Messages API's answer to an account over its limit.
    state.add(std::move(record));
    send_json(res,
              {{"type", "error"},
               {"error", {{"type", "rate_limit_error"}, {"message", "This request would exceed your usage limit."}}}},
              state.options.answer_delay, 429);
    return;
  }

  // The stop reason has to agree with the blocks: "tool_use" tells the client to run the call and
  // send its result, "end_turn" that the reply is complete.
  nlohmann::json message = {{"id", make_id("msg_", record.call)},
                            {"type", "message"},
                            {"role", "assistant"},
                            {"model", record.model},
                            {"content", content_blocks(reply, record.call)},
                            {"stop_reason", reply.command ? "tool_use" : "end_turn"},
                            {"stop_sequence", nullptr},
                            {"usage", usage_json(*record.usage, true)}};
  // Usage and the stream flag are copied, and the header's id made, before the record is moved
  // away. The record is added before the response is filled in, so a client that has its answer
  // finds the request recorded.
  const auto usage = *record.usage;
  const bool streamed = record.streamed;
  res.set_header("request-id", make_id("req_", record.call));
  state.add(std::move(record));
  if (streamed) {
    send_events(res, stream_of(message, usage), state.options.answer_delay);
  } else {
    send_json(res, message, state.options.answer_delay);
  }
}

}  // namespace

void add_messages_routes(Server::State& state) {
  // The handlers keep a reference to state, so it must outlive the serving of requests.
  state.http.Post("/v1/messages", [&state](const httplib::Request& req, httplib::Response& res) {
    answer_messages(state, req, res);
  });
  state.http.Post("/v1/messages/count_tokens", [&state](const httplib::Request& req, httplib::Response& res) {
    auto record = state.begin(req, "count_tokens");
    const auto body = body_json(req);
    // A body that is no object is still counted and recorded, just without a model. The count
    // below is 101 for 400 bytes and 1 for none.
    if (body.is_object()) record.model = body.value("model", "");
    state.add(std::move(record));
    // About four bytes a token, as a rough count goes.
    send_json(res, {{"input_tokens", static_cast<long>(req.body.size() / 4 + 1)}}, std::chrono::milliseconds(0));
  });
}

}  // namespace model_standin
