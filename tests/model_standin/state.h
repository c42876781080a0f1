#pragma once

// What the API handlers share: the server, the record of requests and the
// call counter. Internal to the stand-in.

#include <httplib.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "standin.h"

namespace model_standin {

struct Server::State {
  Options options;
  httplib::Server http;
  std::thread listener;
  int port = 0;

  mutable std::mutex mutex;
  std::vector<Recorded> requests;
  int calls = 0;
  int dumped = 0;

  // A record of `req` with its method, path, query and body digest.
  Recorded begin(const httplib::Request& req, std::string api);
  // Gives `record` the next call number and its usage.
  void number(Recorded& record);
  void add(Recorded record);
};

// The request body as JSON; null when it is not JSON.
nlohmann::json body_json(const httplib::Request& req);

// Server-sent events: "event: <name>" (left out when empty), then the data.
std::string sse_event(const std::string& name, const nlohmann::json& data);

// Answers with `events` as a stream of server-sent events, after the
// options' answer delay.
void send_events(httplib::Response& res, std::vector<std::string> events, std::chrono::milliseconds delay);

// Answers a whole JSON document, after the answer delay.
void send_json(httplib::Response& res, const nlohmann::json& document, std::chrono::milliseconds delay, int status = 200);

// A value that fits a JSON schema (the first of an enum, texts "stand-in",
// numbers 1 or their minimum, required members only), for side requests
// that ask for structured output.
nlohmann::json fill_schema(const nlohmann::json& schema);

// A short unique id with a prefix ("msg_", "resp_", …).
std::string make_id(const std::string& prefix, int call);

void add_messages_routes(Server::State& state);
void add_responses_routes(Server::State& state);
void add_gemini_routes(Server::State& state);

}  // namespace model_standin
