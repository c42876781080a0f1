#pragma once

#include <httplib.h>

#include <atomic>
#include <condition_variable>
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

// An organisation as the stand-in keeps it; views are made from it per viewer.
struct Member {
  std::string account_id;
  std::string email;
  std::string role;  // "owner", "admin" or "member"
  std::int64_t joined_at = 0;
};

struct Org {
  std::string id;
  std::string name;
  std::vector<Member> members;
  std::vector<Json> invites;  // {"email", "role", "expires_at"}
  Json policy = Json::object();
  std::optional<Json> directory;
  std::string directory_token;
  std::vector<Json> domains;  // {"name", "verified", "record_name", "record_value"}
  std::optional<Json> sso;
  std::map<std::string, Json> shared;  // by name: the SharedDoc as held
  std::uint64_t seq = 0;               // the feed's last position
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
  std::map<std::string, Org> orgs;  // by id
  std::vector<Received> received;
  bool reset_feed_once = false;

  // Settings sync: per e-mail address, the documents by name as held (only
  // sealed blobs), and the sequence of their changes.
  std::map<std::string, std::map<std::string, Json>> sync_docs;
  std::uint64_t sync_seq = 0;
  // Listed besides what is held, as a hostile service lists (not kept).
  std::map<std::string, std::vector<Json>> sync_lies;
  // Per address, the documents whose puts are answered with what is held.
  std::map<std::string, std::set<std::string>> sync_kept;
  // Puts still let through before the next ones wait; none: no holding.
  std::optional<std::size_t> sync_let_through;
  std::size_t sync_waiting = 0;
  std::condition_variable sync_changed;

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port); }
  std::string fresh(const char* prefix);
  void write_note(const char* folder, const std::string& address, const std::string& text) const;
  void log_request(const httplib::Request& request) const;
  // The session the request carries, or none (the caller answers 401).
  std::optional<Session> session_of(const httplib::Request& request);
  // The organisation `email` belongs to, or none.
  Org* org_of(const std::string& email);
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
// The organisation calls (org_routes.cpp).
void add_org_routes(std::vector<Route>& table);
// The settings-sync calls (sync_routes.cpp).
void add_sync_routes(std::vector<Route>& table);

// Segment `index` of the request's path (from 0, after "/") exactly as it
// was sent: the calls insert their names and ids unchanged, so nothing is
// decoded ("%3A" stays "%3A", as a service routing on the raw path sees it).
std::string raw_segment(const httplib::Request& request, size_t index);

// {"error": text} with `status`.
void refuse(httplib::Response& response, int status, const std::string& text);
void answer(httplib::Response& response, const Json& value);

}  // namespace cloud_standin
