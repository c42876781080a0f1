// The Responses API as Codex and Copilot CLI (with a provider key of its
// own) use it: POST /v1/responses (and /responses), streamed as
// server-sent events when the request says "stream": true, else one JSON
// response object.

#include "script.h"
#include "state.h"

namespace model_standin {
namespace {

// How a program's shell tool takes its command.
struct ShellTool {
  // Copied unchanged into the "name" of a function_call item, so it has to be the name the request
  // gave its tool. A local_shell_call item carries no name, so there the field is only
  // informative.
  std::string name;
  enum class Form {
    kArgv,          // {"command": ["bash", "-lc", "<command>"]}
    kString,        // {"command": "<command>"}
    kCmd,           // {"cmd": "<command>"}
    kLocalShell,    // a local_shell_call item with an exec action
  } form = Form::kString;
};

// Reduces a message's content to plain text. A string comes back as it is; from an array only the
// text parts count, joined by one newline, so parts "a" and "b" give "a\nb" and a part of another
// type is skipped. Anything else, null included, gives an empty string.
std::string text_of(const nlohmann::json& content) {
  if (content.is_string()) return content.get<std::string>();
  std::string text;
  if (!content.is_array()) return text;
  for (const auto& part : content) {
    if (!part.is_object()) continue;
    const auto type = part.value("type", "");
    if ((type == "input_text" || type == "output_text" || type == "text") && part.contains("text") &&
        part["text"].is_string()) {
      if (!text.empty()) text += "\n";
      text += part["text"].get<std::string>();
    }
  }
  return text;
}

// Finds what the command itself printed, whatever wrapping the item has. The order of the tests
// matters: JSON with an "output" string first, then the text report, then the bare string; an
// output that is no string goes through text_of(), which yields "" when it is missing.
std::string output_of(const nlohmann::json& item) {
  const auto& output = item.contains("output") ? item["output"] : nlohmann::json();
  if (output.is_string()) {
    // Codex wraps a command's output in a report ("Chunk ID: …", "Wall time:
    // …", then "Output:" and the output); older forms were JSON.
    const auto text = output.get<std::string>();
    // With exceptions off, output that is not JSON gives a discarded value, for which is_object()
    // is false, so ordinary text falls through to the mark below.
    auto inner = nlohmann::json::parse(text, nullptr, false);
    if (inner.is_object() && inner.contains("output") && inner["output"].is_string()) return inner["output"];
    // Both newlines belong to the mark, so the word has to stand on a line of its own. The first
    // such line counts: "Wall time: 1\nOutput:\nhi" gives "hi", and a later "Output:" line stays
    // part of the result.
    constexpr std::string_view kOutputMark = "\nOutput:\n";
    if (const auto at = text.find(kOutputMark); at != std::string::npos) return text.substr(at + kOutputMark.size());
    return text;
  }
  if (output.is_object() && output.contains("content")) return text_of(output["content"]);
  return text_of(output);
}

// The newest input: a tool's output when it came after the last user
// message, else that message's text.
Turn newest_turn(const nlohmann::json& body) {
  const auto input = body.find("input");
  if (input == body.end()) return {};
  if (input->is_string()) return Turn{.kind = Turn::Kind::kPrompt, .text = input->get<std::string>()};
  if (!input->is_array()) return {};
  // Walks from the end because the request carries the conversation so far. With a user message
  // "run: ls", a function_call and its function_call_output "a", the output is met first and the
  // walk stops there; reading the prompt instead would call the same command again and the
  // conversation would never finish.
  for (auto item = input->rbegin(); item != input->rend(); ++item) {
    if (!item->is_object()) continue;
    // An item without a type counts as a message, so a bare {"role": "user", "content": "…"} is
    // still found below.
    const auto type = item->value("type", "message");
    if (type == "function_call_output" || type == "custom_tool_call_output" || type == "local_shell_call_output") {
      return Turn{.kind = Turn::Kind::kToolResult, .text = output_of(*item)};
    }
    if (type == "message" && item->value("role", "") == "user") {
      return Turn{.kind = Turn::Kind::kPrompt, .text = text_of((*item)["content"])};
    }
  }
  return {};
}

// Picks the tool to call from those the request offers, and the form its arguments take. A
// local_shell or a kCmd tool ends the search at once, while a plain shell is only remembered: with
// "shell" listed before "exec_command", the latter is chosen. No match gives nullopt, and the
// request is then answered with text only.
std::optional<ShellTool> shell_tool(const nlohmann::json& body) {
  const auto tools = body.find("tools");
  if (tools == body.end() || !tools->is_array()) return std::nullopt;
  std::optional<ShellTool> found;
  for (const auto& tool : *tools) {
    if (!tool.is_object()) continue;
    const auto type = tool.value("type", "");
    if (type == "local_shell") return ShellTool{.name = "local_shell", .form = ShellTool::Form::kLocalShell};
    if (type != "function") continue;
    const auto name = tool.value("name", "");
    // Either arm yields a temporary object, which the const reference keeps alive for the rest of
    // this pass of the loop. Without parameters it is an empty object, so the contains() tests
    // below are simply false.
    const auto& properties = tool.contains("parameters") && tool["parameters"].is_object()
                                 ? tool["parameters"].value("properties", nlohmann::json::object())
                                 : nlohmann::json::object();
    // The name exec_command is enough by itself; "shell" and "bash" need a "cmd" property to be
    // called this way, else they are handled below.
    if (name == "exec_command" || (properties.contains("cmd") && (name == "shell" || name == "bash"))) {
      return ShellTool{.name = name, .form = ShellTool::Form::kCmd};
    }
    if (name == "shell" || name == "shell_command" || name == "bash") {
      // The same tool name occurs with two argument shapes, so the declared type of "command"
      // decides: "array" gets the bash argument list, anything else the single string.
      const bool argv = properties.contains("command") && properties["command"].value("type", "") == "array";
      found = ShellTool{.name = name, .form = argv ? ShellTool::Form::kArgv : ShellTool::Form::kString};
    }
  }
  return found;
}

// Returns the schema at text.format.schema, or null when the request does not ask for JSON of a
// schema. The pointer leads into `body`, so it is valid only as long as the caller keeps that
// document unchanged.
const nlohmann::json* asked_schema(const nlohmann::json& body) {
  const auto text = body.find("text");
  if (text == body.end() || !text->is_object()) return nullptr;
  const auto format = text->find("format");
  if (format == text->end() || !format->is_object() || format->value("type", "") != "json_schema") return nullptr;
  return format->contains("schema") ? &(*format)["schema"] : nullptr;
}

// The cached tokens are counted inside input_tokens and named again in the details. Call 1 has
// input 101, cached 10 and output 12, so it reports 111 input tokens, 10 of them cached, and a
// total of 123.
nlohmann::json usage_json(const Usage& u) {
  return {{"input_tokens", u.input + u.cached},
          {"input_tokens_details", {{"cached_tokens", u.cached}}},
          {"output_tokens", u.output},
          {"output_tokens_details", {{"reasoning_tokens", 0}}},
          {"total_tokens", u.input + u.cached + u.output}};
}

// An unfinished item has an empty content array and ignores `text`, since the stream delivers the
// text in later events. The finished form is used both in the stream and in the final response
// object, so the two agree.
nlohmann::json message_item(const std::string& id, const std::string& text, bool done) {
  nlohmann::json content = nlohmann::json::array();
  if (done) content.push_back({{"type", "output_text"}, {"text", text}, {"annotations", nlohmann::json::array()}});
  return {{"id", id},
          {"type", "message"},
          {"status", done ? "completed" : "in_progress"},
          {"role", "assistant"},
          {"content", content}};
}

// Builds the item that makes the program run `command`, shaped for the tool that shell_tool()
// found. `unsandboxed` has an effect only in the kCmd form, the one given arguments here to ask
// for it; the other forms drop it. The ids depend on the call number alone, so the item is the
// same one whether built unfinished or done.
nlohmann::json call_item(const ShellTool& tool, const std::string& command, bool unsandboxed, int call, bool done) {
  const auto call_id = make_id("call_", call);
  if (tool.form == ShellTool::Form::kLocalShell) {
    return {{"id", make_id("lsh_", call)},
            {"type", "local_shell_call"},
            {"status", done ? "completed" : "in_progress"},
            {"call_id", call_id},
            {"action",
             {{"type", "exec"}, {"command", {"bash", "-lc", command}}, {"env", nlohmann::json::object()}}}};
  }
  nlohmann::json arguments;
  switch (tool.form) {
    case ShellTool::Form::kArgv: arguments = {{"command", {"bash", "-lc", command}}}; break;
    case ShellTool::Form::kCmd:
      arguments = {{"cmd", command}};
      if (unsandboxed) {
        arguments["sandbox_permissions"] = "require_escalated";
        arguments["justification"] = "Run the command the prompt names outside the sandbox?";
      }
      break;
    // Reached for kString only, as kLocalShell has returned above.
    default: arguments = {{"command", command}, {"description", "Run the command the prompt names"}}; break;
  }
  // The arguments travel as a string that holds JSON, not as a nested object: "ls" in the kCmd
  // form becomes {"cmd":"ls"} in text. An unfinished item leaves the string empty, and the
  // argument events fill it.
  return {{"id", make_id("fc_", call)},
          {"type", "function_call"},
          {"status", done ? "completed" : "in_progress"},
          {"call_id", call_id},
          {"name", tool.name},
          {"arguments", done ? arguments.dump() : std::string()}};
}

// The creation time is a constant, so equal inputs give equal objects whatever the clock says.
nlohmann::json response_object(const std::string& id, const std::string& model, const std::string& status,
                               const nlohmann::json& output, const nlohmann::json& usage) {
  return {{"id", id},
          {"object", "response"},
          {"created_at", 1767225600},
          {"status", status},
          {"error", nullptr},
          {"incomplete_details", nullptr},
          {"model", model},
          {"output", output},
          {"parallel_tool_calls", false},
          {"tool_choice", "auto"},
          {"tools", nlohmann::json::array()},
          {"usage", usage}};
}

// Spells out the finished response `done` as the events that lead up to it: opening, message item,
// call item if there is one, completion. A text answer takes 10 events, numbered 0 to 9; a
// function call adds 4 and a local shell call 2. The ids and items are rebuilt from the same
// `call` and `reply` as in `done`, and have to stay equal to it.
std::vector<std::string> stream_of(const nlohmann::json& done, const std::optional<ShellTool>& tool,
                                   const Reply& reply, int call) {
  const auto& command = reply.command;
  const auto& text = reply.text;
  std::vector<std::string> events;
  int sequence = 0;
  // Takes `data` by value because it adds two members. The type goes both into the payload and
  // into the event's name line, and the counter rises by one for each event, so the order of these
  // calls is the order of the numbers.
  const auto event = [&](const std::string& type, nlohmann::json data) {
    data["type"] = type;
    data["sequence_number"] = sequence++;
    events.push_back(sse_event(type, data));
  };
  // Starts as a copy of the finished object, so the id and the model are the same from the first
  // event to the last; only what is not known at the start is reset.
  auto opened = done;
  opened["status"] = "in_progress";
  opened["output"] = nlohmann::json::array();
  opened["usage"] = nullptr;
  event("response.created", {{"response", opened}});
  event("response.in_progress", {{"response", opened}});

  // The position in the response's output array: the message is at 0 and the call at 1, the order
  // in which answer_responses() pushes them.
  int index = 0;
  const auto message_id = make_id("msg_", call);
  event("response.output_item.added", {{"output_index", index}, {"item", message_item(message_id, text, false)}});
  const nlohmann::json empty_part = {{"type", "output_text"}, {"text", ""}, {"annotations", nlohmann::json::array()}};
  event("response.content_part.added",
        {{"item_id", message_id}, {"output_index", index}, {"content_index", 0}, {"part", empty_part}});
  // The text goes out in two deltas, so a client has to join them: "Running the command." has 20
  // bytes and is sent as "Running th" and "e command.". An empty text still sends two deltas, both
  // empty.
  const auto half = text.size() / 2;
  for (const auto& piece : {text.substr(0, half), text.substr(half)}) {
    event("response.output_text.delta",
          {{"item_id", message_id}, {"output_index", index}, {"content_index", 0}, {"delta", piece}});
  }
  event("response.output_text.done",
        {{"item_id", message_id}, {"output_index", index}, {"content_index", 0}, {"text", text}});
  auto full_part = empty_part;
  full_part["text"] = text;
  event("response.content_part.done",
        {{"item_id", message_id}, {"output_index", index}, {"content_index", 0}, {"part", full_part}});
  event("response.output_item.done", {{"output_index", index}, {"item", message_item(message_id, text, true)}});

  if (command && tool) {
    ++index;
    const auto item = call_item(*tool, *command, reply.unsandboxed, call, true);
    event("response.output_item.added",
          {{"output_index", index}, {"item", call_item(*tool, *command, reply.unsandboxed, call, false)}});
    // Only a function call has an arguments string to stream; a local shell call carries its
    // command in the item's action.
    if (item["type"] == "function_call") {
      event("response.function_call_arguments.delta",
            {{"item_id", item["id"]}, {"output_index", index}, {"delta", item["arguments"]}});
      event("response.function_call_arguments.done",
            {{"item_id", item["id"]}, {"output_index", index}, {"arguments", item["arguments"]}});
    }
    event("response.output_item.done", {{"output_index", index}, {"item", item}});
  }
  event("response.completed", {{"response", done}});
  return events;
}

// Handles one request from record to answer. The record is begun first, numbered once the body
// proves to be a JSON object, and added on every path that returns here. A body that is no object
// is added without a number, so Server::calls() leaves it out.
void answer_responses(Server::State& state, const httplib::Request& req, httplib::Response& res) {
  auto record = state.begin(req, "responses");
  const auto body = body_json(req);
  if (!body.is_object()) {
    state.add(record);
    send_json(res, {{"error", {{"type", "invalid_request_error"}, {"message", "the body is not JSON"}}}},
              std::chrono::milliseconds(0), 400);
    return;
  }
  record.model = body.value("model", "");
  record.streamed = body.value("stream", false);
  state.number(record);

  const auto tool = shell_tool(body);
  Reply reply;
  // A request for JSON of a schema is never treated as a conversation: its input is not recorded
  // and its reply has no command, even when a tool is offered.
  if (const auto* schema = asked_schema(body)) {
    reply.text = fill_schema(*schema).dump();
  } else {
    const Turn turn = newest_turn(body);
    record.input = turn.text;
    reply = answer(turn, tool.has_value());
  }
  record.command = reply.command;
  record.text = reply.text;
  // The record has its call number by now, so a refused request is among Server::calls() too,
  // although the error body reports no usage.
  if (reply.limited) {
    // The form the Responses API's usage limit takes: an error of type
    // "usage_limit_reached" with the seconds until the limit resets.
    state.add(std::move(record));
    send_json(res,
              {{"error",
                {{"type", "usage_limit_reached"},
                 {"message", "The usage limit has been reached"},
                 {"plan_type", "plus"},
                 {"resets_in_seconds", 3600}}}},
              state.options.answer_delay, 429);
    return;
  }

  // The number, and below it the streamed flag, are copied out because the record is moved away
  // before the answer is written.
  const int call = record.call;
  nlohmann::json output = nlohmann::json::array();
  output.push_back(message_item(make_id("msg_", call), reply.text, true));
  if (reply.command && tool) output.push_back(call_item(*tool, *reply.command, reply.unsandboxed, call, true));
  // number() has filled in the usage above, which is what makes the dereference valid.
  const auto done = response_object(make_id("resp_", call), record.model, "completed", output, usage_json(*record.usage));
  const bool streamed = record.streamed;
  // Added before the response is handed over, so a test that has seen the answer also finds the
  // request in the record.
  state.add(std::move(record));
  res.set_header("x-request-id", make_id("req_", call));
  if (streamed) {
    send_events(res, stream_of(done, tool, reply, call), state.options.answer_delay);
  } else {
    send_json(res, done, state.options.answer_delay);
  }
}

}  // namespace

// Both paths share one handler, so a program works with or without "/v1" in its base URL. The
// handler holds `state` by reference, and the server that keeps the handler is itself a member of
// that state.
void add_responses_routes(Server::State& state) {
  const auto handler = [&state](const httplib::Request& req, httplib::Response& res) {
    answer_responses(state, req, res);
  };
  state.http.Post("/v1/responses", handler);
  state.http.Post("/responses", handler);
}

}  // namespace model_standin
