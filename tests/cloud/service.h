#pragma once

// A stand-in for the cloud service, for tests only: an HTTP server on
// 127.0.0.1 that answers the desktop's calls with the paths, methods,
// members, status codes and "error" texts the desktop relies on, keeping its
// accounts, sign-in requests, devices and sessions in memory. Nothing is
// mailed: the code for an address is written to "<dir>/mail/<address>", and
// the single sign-on start of an address to "<dir>/sso/<address>". Every
// request is appended to "<dir>/requests.log" as "METHOD PATH", the path as
// sent and without its query (never a
// header or a body, so never a secret).
//
// Addresses whose domain is one of `sso_domains` sign in through single
// sign-on: /v1/auth/start answers with "sso", its GET sends the browser to
// the desktop's loopback listener with a "done" value, and /v1/auth/sso
// trades that value for a session.
//
// The signed remote configuration it serves is the file
// "<dir>/remote-config.cfg1" the test writes; telemetry batches it accepts
// land in "<dir>/telemetry/{heartbeats,events}.jsonl", one body a line.
//
// The calls are rows of one table (routes.cpp): a later call is one more row.
// Settings sync keeps per person what the desktop sends: sealed blobs under
// document names, each with its stamp and a sequence number; a list answers
// what changed after a cursor, a put keeps a stamp no older than the one held.
//
// Under /fault/ are answers no real service gives on purpose (statuses,
// bodies that are not JSON, redirect chains, an answer that never comes),
// for the client's tests.

#include <cstdint>
#include <filesystem>
#include <map>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cloud_standin {

// Requests the stand-in answers as a broken gateway in front of it would:
// the status with an HTML body.
struct Fault {
  std::string method;
  std::string path_prefix;
  int status = 502;
};

struct Options {
  std::filesystem::path dir;
  std::vector<std::string> sso_domains;
  // 404 for PUT /v1/account, as a service without the name endpoint.
  bool no_name_endpoint = false;
  // Every organisation call answers 200 with an object no call expects.
  bool malformed = false;
  // Shared documents per page of the feed.
  std::size_t page_size = 50;
  std::vector<Fault> faults;
};

// One request as it came: the method, the target as sent (path still
// escaped, query kept) and the body. Kept in memory only: bodies can hold
// secrets.
struct Received {
  std::string method;
  std::string target;
  std::string body;
};

class Service {
 public:
  explicit Service(Options options);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Listens on 127.0.0.1 at a free port; false when it cannot.
  bool start();
  void stop();
  std::uint16_t port() const;
  // "http://127.0.0.1:<port>".
  std::string url() const;
  // The requests so far, oldest first; forget() starts the list again.
  std::vector<Received> received() const;
  void forget();
  // Every later request of the method whose path begins with the prefix
  // is answered with the fault's status, until clear_faults().
  void add_fault(Fault fault);
  void clear_faults();
  // The next feed request of any organisation answers 409 (a reset).
  void reset_feed();
  // Every session ends, as when the service signs everyone out: each later
  // call made with one is answered 401.
  void end_sessions();

  // Settings sync: lets `let_through` more puts be answered, then holds
  // every further one unanswered until release_sync_puts() (or stop()).
  void hold_sync_puts(std::size_t let_through);
  void release_sync_puts();
  // Waits up to 20 s until a put is being held.
  bool wait_sync_put_held() const;
  // Everything held for settings sync, as JSON text: {address: {name: doc}}.
  std::string sync_held() const;
  // Settings sync as a hostile service. lie_in_sync_list: the list answers
  // give document `name` of `address` as a change again, under `updated_ms`
  // and with `blob` (what is held when none; "" lists a deletion), while
  // what is held and what puts do stay as they were. hold_sync_doc: the
  // service holds that from now on, as if a put had brought it.
  void lie_in_sync_list(const std::string& address, const std::string& name, std::uint64_t updated_ms,
                        std::optional<std::string> blob = std::nullopt);
  void hold_sync_doc(const std::string& address, const std::string& name, std::uint64_t updated_ms,
                     std::optional<std::string> blob = std::nullopt);
  // From now on every put of document `name` of `address` is answered with
  // what is held, which stays.
  void keep_sync_doc(const std::string& address, const std::string& name);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace cloud_standin
