#pragma once

#include <httplib.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include "service.h"

namespace cloud_standin {

using Json = nlohmann::ordered_json;

struct Person {
  std::string account;
  std::optional<std::string> name;
};

struct SignIn {
  std::string email;
  std::string code;
  bool sso = false;
  std::optional<int> loopback;
  std::optional<std::string> completion;  // handed to the browser
};

struct Session {
  std::string email;
  std::string device_id;
};

struct Service::State {
  Options options;
  httplib::Server http;
  std::thread listener;
  int port = 0;
  std::atomic<bool> stopping{false};

  std::mutex mutex;
  std::map<std::string, Person> people;     // by e-mail address
  std::map<std::string, SignIn> sign_ins;   // by request id
  std::map<std::string, Session> sessions;  // by token
  std::map<std::string, std::map<std::string, std::string>> devices;  // address → id → name
  std::uint64_t counter = 0;

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port); }
  std::string fresh(const char* prefix);
  void write_note(const char* folder, const std::string& address, const std::string& text) const;
  void log_request(const httplib::Request& request) const;
  // The session the request carries, or none (the caller answers 401).
  std::optional<Session> session_of(const httplib::Request& request);
};

// One call: the method, the path as a regular expression (its groups reach
// the handler as request.matches) and what it does, under the state's lock
// unless `unlocked` (for answers that wait).
struct Route {
  const char* method;
  const char* path;
  std::function<void(Service::State&, const httplib::Request&, httplib::Response&)> handler;
  bool unlocked = false;
};

const std::vector<Route>& routes();

// {"error": text} with `status`.
void refuse(httplib::Response& response, int status, const std::string& text);
void answer(httplib::Response& response, const Json& value);

}  // namespace cloud_standin
