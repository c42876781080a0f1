#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <fstream>

#include "state.h"

namespace model_standin {
namespace {

// Two lower-case hex digits for each byte, so the 32 bytes of a SHA-256 digest give 64 characters.
std::string sha256_hex(const std::string& bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr);
  std::string hex;
  hex.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    // Room for two digits and the terminating null that snprintf writes.
    std::array<char, 3> pair{};
    std::snprintf(pair.data(), pair.size(), "%02x", digest[i]);
    hex += pair.data();
  }
  return hex;
}

// Reads the raw target, so the query is kept as sent, without decoding: "/v1/messages?beta=true"
// gives "beta=true".
std::string query_of(const httplib::Request& req) {
  const auto mark = req.target.find('?');
  return mark == std::string::npos ? std::string() : req.target.substr(mark + 1);
}

void add_common_routes(Server::State& state) {
  // Claude Code checks that the service answers before its first call.
  state.http.Get("/api/hello", [&state](const httplib::Request& req, httplib::Response& res) {
    // Never numbered, so the probe shows up in requests() but not in calls(), and it does not
    // shift the usage of later answers.
    state.add(state.begin(req, "probe"));
    res.set_content("{}", "application/json");
  });
  // The model listings: one answer in the Messages API's form and the
  // OpenAI one's at once (their members do not clash).
  const auto models = [&state](const httplib::Request& req, httplib::Response& res) {
    state.add(state.begin(req, "models"));
    nlohmann::json data = nlohmann::json::array();
    for (const char* id : {"claude-opus-5", "claude-sonnet-5", "claude-haiku-5", "gpt-5.5", "gpt-5.5-mini",
                           "gemini-3-pro", "gemini-3-flash"}) {
      data.push_back({{"id", id},
                      {"type", "model"},
                      {"object", "model"},
                      {"display_name", id},
                      {"created", 1767225600},
                      {"created_at", "2026-01-01T00:00:00Z"},
                      {"owned_by", "stand-in"}});
    }
    send_json(res,
              {{"object", "list"},
               {"data", data},
               {"has_more", false},
               {"first_id", data.front()["id"]},
               {"last_id", data.back()["id"]}},
              std::chrono::milliseconds(0));
  };
  state.http.Get("/v1/models", models);
  state.http.Get("/models", models);
}

// Answers whatever no other route took. The patterns match every path and handlers are tried in
// the order they were registered, so this has to run after all other routes are added.
void add_unknown_routes(Server::State& state) {
  const auto unknown = [&state](const httplib::Request& req, httplib::Response& res) {
    state.add(state.begin(req, "unknown"));
    res.status = 404;
    res.set_content(R"({"error":{"type":"not_found_error","message":"the stand-in model service has no such endpoint"}})",
                    "application/json");
  };
  // The library hands HEAD requests to the Get handlers too, so an unknown HEAD is recorded here
  // as well.
  state.http.Get(".*", unknown);
  state.http.Post(".*", unknown);
  state.http.Put(".*", unknown);
  state.http.Delete(".*", unknown);
  state.http.Patch(".*", unknown);
  state.http.Options(".*", unknown);
}

}  // namespace

// Starts the record of a request, with its body dumped to a file when a folder is set. Nothing is
// stored yet: the caller has to pass the record to add().
Recorded Server::State::begin(const httplib::Request& req, std::string api) {
  if (!options.dump_dir.empty()) {
    int n = 0;
    {
      // The lock covers only the counter, so slow file writes do not hold up other requests, and
      // each dump still gets a number of its own.
      std::lock_guard lock(mutex);
      n = ++dumped;
    }
    std::ofstream(options.dump_dir + "/" + std::to_string(n) + "-" + api + ".json", std::ios::binary) << req.body;
  }
  Recorded record;
  record.method = req.method;
  record.path = req.path;
  record.query = query_of(req);
  record.api = std::move(api);
  record.body_sha256 = sha256_hex(req.body);
  return record;
}

// Makes the request an answer. The counter is raised under the lock, so two requests at once
// cannot share a number, and the usage follows from it.
void Server::State::number(Recorded& record) {
  std::lock_guard lock(mutex);
  record.call = ++calls;
  record.usage = usage_for_call(record.call);
}

void Server::State::add(Recorded record) {
  std::lock_guard lock(mutex);
  requests.push_back(std::move(record));
}

// Call 2, for example, reports input 201, cached 20, cache write 10 and output 22.
Usage usage_for_call(int call) {
  return Usage{.input = 100L * call + 1, .cached = 10L * call, .cache_write = 5L * call, .output = 10L * call + 2};
}

// A body that does not parse gives a discarded value instead of an exception; callers notice it
// through is_object().
nlohmann::json body_json(const httplib::Request& req) {
  return nlohmann::json::parse(req.body, nullptr, /*allow_exceptions=*/false);
}

// The blank line ends the event. dump() without an indent writes one line and escapes newlines
// within strings, so a single "data:" line is enough.
std::string sse_event(const std::string& name, const nlohmann::json& data) {
  std::string event;
  if (!name.empty()) event += "event: " + name + "\n";
  event += "data: " + data.dump() + "\n\n";
  return event;
}

// The provider runs after the handler has returned, so it owns the events by move rather than
// referring to them. One run writes them all; a failed write returns false, which ends the
// response early.
void send_events(httplib::Response& res, std::vector<std::string> events, std::chrono::milliseconds delay) {
  res.set_header("Cache-Control", "no-cache");
  res.set_chunked_content_provider(
      "text/event-stream", [events = std::move(events), delay](size_t, httplib::DataSink& sink) {
        if (delay.count() > 0) std::this_thread::sleep_for(delay);
        for (const auto& event : events) {
          if (!sink.write(event.data(), event.size())) return false;
        }
        sink.done();
        return true;
      });
}

// The wait happens in the handler, so it keeps one of the server's worker threads busy for that
// long.
void send_json(httplib::Response& res, const nlohmann::json& document, std::chrono::milliseconds delay, int status) {
  if (delay.count() > 0) std::this_thread::sleep_for(delay);
  res.status = status;
  res.set_content(document.dump(), "application/json");
}

// Builds a small value of the shape a schema describes, calling itself for alternatives and nested
// objects. Fixed values win over the type: enum first, then const, then the first alternative.
nlohmann::json fill_schema(const nlohmann::json& schema) {
  if (!schema.is_object()) return "stand-in";
  if (auto e = schema.find("enum"); e != schema.end() && e->is_array() && !e->empty()) return e->front();
  if (auto c = schema.find("const"); c != schema.end()) return *c;
  for (const char* alternatives : {"anyOf", "oneOf"}) {
    if (auto a = schema.find(alternatives); a != schema.end() && a->is_array() && !a->empty()) {
      return fill_schema(a->front());
    }
  }
  // A schema that names no type is treated as an object. From a list of types the first is taken,
  // so ["string", "null"] gives a string.
  std::string type = "object";
  if (auto t = schema.find("type"); t != schema.end()) {
    if (t->is_string()) type = t->get<std::string>();
    if (t->is_array() && !t->empty() && t->front().is_string()) type = t->front().get<std::string>();
  }
  for (auto& ch : type) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (type == "string") return "stand-in";
  if (type == "integer" || type == "number") {
    // 1 (scores and counts that a side request asks for mostly start there),
    // held within the bounds the schema names.
    double value = 1;
    if (auto m = schema.find("minimum"); m != schema.end() && m->is_number()) value = m->get<double>();
    // An exclusive bound may not be met exactly: with 3 the value becomes 4, while with 0 the
    // starting 1 is already above it and stays.
    if (auto m = schema.find("exclusiveMinimum"); m != schema.end() && m->is_number() && value <= m->get<double>()) {
      value = m->get<double>() + 1;
    }
    if (auto m = schema.find("maximum"); m != schema.end() && m->is_number()) value = std::min(value, m->get<double>());
    if (type == "integer") return static_cast<long>(value);
    return value;
  }
  if (type == "boolean") return false;
  if (type == "array") return nlohmann::json::array();
  if (type == "null") return nullptr;
  nlohmann::json object = nlohmann::json::object();
  const auto properties = schema.find("properties");
  const auto required = schema.find("required");
  if (properties != schema.end() && properties->is_object() && required != schema.end() && required->is_array()) {
    // Only required members are filled in, and a required name without a schema under "properties"
    // is left out.
    for (const auto& name : *required) {
      if (!name.is_string()) continue;
      const auto key = name.get<std::string>();
      if (auto p = properties->find(key); p != properties->end()) object[key] = fill_schema(*p);
    }
  }
  return object;
}

// The number is padded to 24 digits, and the same prefix and call give the same id each time,
// which lets separately built events and items refer to each other.
std::string make_id(const std::string& prefix, int call) {
  std::array<char, 32> digits{};
  std::snprintf(digits.data(), digits.size(), "%024d", call);
  return prefix + "standin" + digits.data();
}

Server::Server() : state_(std::make_unique<State>()) {}

std::expected<std::unique_ptr<Server>, std::string> Server::start(Options options, int port) {
  std::unique_ptr<Server> server(new Server());
  auto& state = *server->state_;
  state.options = options;
  // Up to 16 requests are served side by side, so an answer that waits out its delay does not
  // block the others. The library takes ownership of the pool.
  state.http.new_task_queue = [] { return new httplib::ThreadPool(16); };
  add_common_routes(state);
  add_messages_routes(state);
  add_responses_routes(state);
  add_gemini_routes(state);
  add_unknown_routes(state);
  if (port == 0) {
    state.port = state.http.bind_to_any_port("127.0.0.1");
  } else if (state.http.bind_to_port("127.0.0.1", port)) {
    state.port = port;
  }
  if (state.port <= 0) return std::unexpected("the stand-in model service cannot listen on 127.0.0.1");
  // The thread refers to the State, not to the Server pointer; the State stays at its place on the
  // heap when the Server is handed to the caller.
  state.listener = std::thread([&state] { state.http.listen_after_bind(); });
  // stop() ends only a listen that already runs: a server ended right after
  // its start (a test that skips) would otherwise join a listen for ever.
  for (int waited = 0; waited < 10'000 && !state.http.is_running(); ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return server;
}

// stop() has to come first, as it makes the listen return that join() waits for. After a failed
// bind no thread was started, hence the joinable() test.
Server::~Server() {
  state_->http.stop();
  if (state_->listener.joinable()) state_->listener.join();
}

int Server::port() const { return state_->port; }

std::string Server::base_url() const { return "http://127.0.0.1:" + std::to_string(state_->port); }

// Returns a copy made under the lock, so the caller can go through it while the server keeps
// recording.
std::vector<Recorded> Server::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

std::vector<Recorded> Server::calls() const {
  std::vector<Recorded> calls;
  for (auto& r : requests()) {
    if (r.call > 0) calls.push_back(std::move(r));
  }
  // Sorted because numbering and adding are separate steps: of two requests at once, the one
  // numbered later may be added first.
  std::sort(calls.begin(), calls.end(), [](const Recorded& a, const Recorded& b) { return a.call < b.call; });
  return calls;
}

// Compares with the command as sent to the program, so a "{task}" that was replaced must be given
// as the id. A record without a command equals no string and is skipped.
std::vector<Recorded> Server::calls_running(const std::string& command) const {
  std::vector<Recorded> calls;
  for (auto& r : requests()) {
    if (r.command == command) calls.push_back(std::move(r));
  }
  return calls;
}

}  // namespace model_standin
