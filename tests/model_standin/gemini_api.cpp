// The Gemini API as Gemini CLI uses it: POST
// /v1beta/models/<model>:streamGenerateContent (server-sent events with
// ?alt=sse, else a JSON array of chunks), :generateContent and :countTokens.

#include "script.h"
#include "state.h"

namespace model_standin {
namespace {

// Answers generation and token-count requests with a scripted reply. The route's regex splits the
// URL into model and method, and answer_gemini picks the path by method. For generation, the body
// yields either a schema to fill or a Turn for answer(), and chunk() wraps the resulting Reply in
// the API's shape. Each request's record starts at state.begin() and is handed over once with
// state.add(); generation calls state.number() in between, before the record's call and usage are
// read.
constexpr const char* kShellTool = "run_shell_command";

// Takes a bare string as it is, else the first of these keys that holds a string, in this order. A
// key with another type is passed over: {"output": 3, "result": "ok"} gives "ok".
std::string response_text(const nlohmann::json& response) {
  if (response.is_string()) return response.get<std::string>();
  if (response.is_object()) {
    for (const char* key : {"output", "llmContent", "result", "content"}) {
      if (auto v = response.find(key); v != response.end() && v->is_string()) return v->get<std::string>();
    }
  }
  // Any other shape becomes its JSON text, so the result still reaches the script; a
  // functionResponse without a "response" arrives as null and gives "null".
  return response.dump();
}

// The newest input: the user's newest content, and of its texts the last.
// Gemini CLI sends the session's context and each prompt as texts of their
// own, and prompts with no model turn between them (one whose turn was
// cancelled, then the next) as one content: the roles must take turns. A
// model acts on the newest prompt.
Turn newest_turn(const nlohmann::json& body) {
  const auto contents = body.find("contents");
  if (contents == body.end() || !contents->is_array()) return {};
  for (auto c = contents->rbegin(); c != contents->rend(); ++c) {
    // A content without a role counts as the user's. Model turns are skipped, so the search ends
    // at the newest user content with a parts array.
    if (!c->is_object() || c->value("role", "user") != "user") continue;
    const auto& parts = (*c)["parts"];
    if (!parts.is_array()) continue;
    std::string text, results;
    bool any_result = false;
    for (const auto& part : parts) {
      if (!part.is_object()) continue;
      if (auto r = part.find("functionResponse"); r != part.end() && r->is_object()) {
        any_result = true;
        if (!results.empty()) results += "\n";
        results += response_text(r->value("response", nlohmann::json()));
      } else if (auto t = part.find("text"); t != part.end() && t->is_string()) {
        // Later texts overwrite earlier ones, but a blank one does not: "run: touch one" followed
        // by "  \n" leaves "run: touch one".
        if (t->get_ref<const std::string&>().find_first_not_of(" \t\r\n") != std::string::npos) text = t->get<std::string>();
      }
    }
    // The flag decides, not the text: a tool that printed nothing has an empty result and is still
    // a result. Texts beside a result are dropped.
    if (any_result) return Turn{.kind = Turn::Kind::kToolResult, .text = results};
    return Turn{.kind = Turn::Kind::kPrompt, .text = text};
  }
  return {};
}

bool offers_shell_tool(const nlohmann::json& body) {
  const auto tools = body.find("tools");
  if (tools == body.end() || !tools->is_array()) return false;
  for (const auto& tool : *tools) {
    if (!tool.is_object() || !tool.contains("functionDeclarations")) continue;
    for (const auto& declaration : tool["functionDeclarations"]) {
      if (declaration.is_object() && declaration.value("name", "") == kShellTool) return true;
    }
  }
  return false;
}

// The pointer leads into body, so body must outlive its use. With both keys present,
// responseJsonSchema wins; null means free text is wanted.
const nlohmann::json* asked_schema(const nlohmann::json& body) {
  const auto config = body.find("generationConfig");
  if (config == body.end() || !config->is_object()) return nullptr;
  for (const char* key : {"responseJsonSchema", "responseSchema"}) {
    if (auto s = config->find(key); s != config->end()) return &*s;
  }
  return nullptr;
}

nlohmann::json usage_json(const Usage& u) {
  // The prompt count includes the cached tokens: input 100, cached 40 and output 10 give 140 for
  // the prompt and 150 in total.
  return {{"promptTokenCount", u.input + u.cached},
          {"cachedContentTokenCount", u.cached},
          {"candidatesTokenCount", u.output},
          {"totalTokenCount", u.input + u.cached + u.output}};
}

// A non-null usage also marks the last chunk: only then are finishReason and usageMetadata
// written.
nlohmann::json chunk(const nlohmann::json& parts, const std::string& model, int call, const Usage* usage) {
  nlohmann::json candidate = {{"content", {{"role", "model"}, {"parts", parts}}}, {"index", 0}};
  if (usage != nullptr) candidate["finishReason"] = "STOP";
  nlohmann::json c = {{"candidates", {candidate}}, {"modelVersion", model}, {"responseId", make_id("gem_", call)}};
  if (usage != nullptr) c["usageMetadata"] = usage_json(*usage);
  return c;
}

void answer_generate(Server::State& state, const httplib::Request& req, httplib::Response& res,
                     const std::string& model, bool stream) {
  auto record = state.begin(req, "generate");
  record.model = model;
  const auto body = body_json(req);
  if (!body.is_object()) {
    state.add(record);
    send_json(res, {{"error", {{"code", 400}, {"message", "the body is not JSON"}, {"status", "INVALID_ARGUMENT"}}}},
              std::chrono::milliseconds(0), 400);
    return;
  }
  record.streamed = stream;
  state.number(record);
  Reply reply;
  // With a schema, answer() is not asked and the prompt is not read.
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
    // The Gemini API's answer to a project out of its quota.
    state.add(std::move(record));
    send_json(res,
              {{"error",
                {{"code", 429},
                 {"message", "You exceeded your current quota, please check your plan and billing details."},
                 {"status", "RESOURCE_EXHAUSTED"}}}},
              state.options.answer_delay, 429);
    return;
  }
  // Copied out because the next move leaves the record's contents unspecified, while the ids and
  // usage below still need them.
  const int call = record.call;
  const auto usage = *record.usage;
  state.add(std::move(record));

  nlohmann::json last_parts = nlohmann::json::array();
  if (reply.command) {
    last_parts.push_back({{"functionCall",
                           {{"id", make_id("fn_", call)},
                            {"name", kShellTool},
                            {"args", {{"command", *reply.command}, {"description", "Run the command the prompt names"}}}}}});
  }
  if (!stream) {
    // The inner two brace levels make one object and the outer one the array around it. As a plain
    // object, parts would make push_back throw.
    nlohmann::json parts = {{{"text", reply.text}}};
    for (const auto& p : last_parts) parts.push_back(p);
    send_json(res, chunk(parts, model, call, &usage), state.options.answer_delay);
    return;
  }
  // "hello" is sent as "he" and "llo"; an empty text still makes two chunks. The tool call goes
  // with the second half, in the chunk that ends the reply.
  const auto half = reply.text.size() / 2;
  std::vector<nlohmann::json> chunks;
  chunks.push_back(chunk({{{"text", reply.text.substr(0, half)}}}, model, call, nullptr));
  nlohmann::json final_parts = {{{"text", reply.text.substr(half)}}};
  for (const auto& p : last_parts) final_parts.push_back(p);
  chunks.push_back(chunk(final_parts, model, call, &usage));
  if (req.get_param_value("alt") == "sse") {
    std::vector<std::string> events;
    for (const auto& c : chunks) events.push_back(sse_event("", c));
    send_events(res, std::move(events), state.options.answer_delay);
  } else {
    send_json(res, chunks, state.options.answer_delay);
  }
}

void answer_gemini(Server::State& state, const httplib::Request& req, httplib::Response& res) {
  const std::string model = req.matches[1];
  const std::string method = req.matches[2];
  if (method == "streamGenerateContent" || method == "generateContent") {
    answer_generate(state, req, res, model, method == "streamGenerateContent");
    return;
  }
  if (method == "countTokens") {
    auto record = state.begin(req, "count_tokens");
    record.model = model;
    state.add(std::move(record));
    // The whole body is counted, JSON syntax included: 400 bytes give 101, an empty body 1.
    send_json(res, {{"totalTokens", static_cast<long>(req.body.size() / 4 + 1)}}, std::chrono::milliseconds(0));
    return;
  }
  auto record = state.begin(req, "unknown");
  record.model = model;
  state.add(std::move(record));
  send_json(res, {{"error", {{"code", 404}, {"message", "no such method"}, {"status", "NOT_FOUND"}}}},
            std::chrono::milliseconds(0), 404);
}

}  // namespace

void add_gemini_routes(Server::State& state) {
  const auto handler = [&state](const httplib::Request& req, httplib::Response& res) {
    answer_gemini(state, req, res);
  };
  // The version group does not capture, which keeps the model at matches[1] and the method at
  // matches[2]: "gemini-test:generateContent" splits into "gemini-test" and "generateContent".
  state.http.Post(R"(/v1(?:beta|alpha)?/models/([^/:]+):([A-Za-z]+))", handler);
}

}  // namespace model_standin
