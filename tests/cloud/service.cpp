/*
 * Runs an HTTP server on a background thread and gives a test calls to steer it while it runs.
 * start() wraps the rows of routes() in one shared handler, binds a port and launches the
 * listener. Each routed request is logged, recorded and compared with the faults, and reaches its
 * row only when no fault matches. The handlers and the test's own calls meet in one State, whose
 * mutex guards the recorded requests, faults, sessions and sync documents. stop() wakes whatever
 * waits on sync_changed before it joins the thread, and the destructor calls it.
 */
#include "service.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <thread>

#include "state.h"

namespace cloud_standin {

std::string Service::State::fresh(const char* prefix) {
  ++counter;
  // Unguessable enough for a test; the shape is what the desktop sees.
  static std::mt19937_64 random(std::random_device{}());
  // Sixteen hex digits hold the full 64 bits and the last place is for the terminating NUL. Zero
  // padding keeps the length fixed.
  char tail[17];
  std::snprintf(tail, sizeof tail, "%016llx", static_cast<unsigned long long>(random()));
  return std::string(prefix) + std::to_string(counter) + "_" + tail;
}

void Service::State::write_note(const char* folder, const std::string& address, const std::string& text) const {
  const auto path = options.dir / folder / address;
  std::filesystem::create_directories(path.parent_path());
  const auto temporary = path.string() + ".new";
  {
    // The block closes the stream, and so flushes it, before the rename. A test that polls for the
    // note then finds either no file or the whole text.
    std::ofstream out(temporary, std::ios::trunc);
    out << text;
  }
  std::filesystem::rename(temporary, path);
}

void Service::State::log_request(const httplib::Request& request) const {
  std::ofstream out(options.dir / "requests.log", std::ios::app);
  out << request.method << ' ' << request.target.substr(0, request.target.find('?')) << '\n';
}

std::optional<Session> Service::State::session_of(const httplib::Request& request) {
  const std::string header = request.get_header_value("authorization");
  if (!header.starts_with("Bearer ")) return std::nullopt;
  // The scheme is matched with its case, and 7 is the length of "Bearer ". The lookup takes no
  // lock, so the caller must hold the mutex under which end_sessions() clears this table.
  auto it = sessions.find(header.substr(7));
  if (it == sessions.end()) return std::nullopt;
  return it->second;
}

// Gives the first organisation that lists the address, compared exactly, or null when none does.
// The pointer leads to the entry in orgs and not to a copy, so changes made through it stay.
Org* Service::State::org_of(const std::string& email) {
  for (auto& [id, org] : orgs) {
    for (const Member& member : org.members) {
      if (member.email == email) return &org;
    }
  }
  return nullptr;
}

// Counts segments from 0 and leaves them escaped: index 2 of "/v1/devices/dev%2F1?x=1" is
// "dev%2F1", one segment despite the slash it encodes. An index past the end gives an empty
// string.
std::string raw_segment(const httplib::Request& request, size_t index) {
  const std::string path = request.target.substr(0, request.target.find('?'));
  size_t start = 1;
  for (size_t i = 0; i < index && start != std::string::npos; ++i) {
    start = path.find('/', start);
    if (start != std::string::npos) ++start;
  }
  if (start == std::string::npos || start > path.size()) return {};
  return path.substr(start, path.find('/', start) - start);
}

void refuse(httplib::Response& response, int status, const std::string& text) {
  response.status = status;
  response.set_content(Json{{"error", text}}.dump(), "application/json");
}

void answer(httplib::Response& response, const Json& value) {
  response.status = 200;
  response.set_content(value.dump(), "application/json");
}

Service::Service(Options options) : state_(std::make_unique<State>()) { state_->options = std::move(options); }

Service::~Service() { stop(); }

bool Service::start() {
  State& state = *state_;
  std::filesystem::create_directories(state.options.dir);
  for (const Route& route : routes()) {
    // The lambda keeps references, so the rows of routes() and the State must outlive the server.
    auto handler = [&state, &route](const httplib::Request& request, httplib::Response& response) {
      state.log_request(request);
      {
        // Recording comes before the fault check, so received() also lists requests a fault
        // answers. The lock ends with this block, which lets an unlocked row run without it.
        std::lock_guard lock(state.mutex);
        state.received.push_back({request.method, request.target, request.body});
        for (const Fault& fault : state.options.faults) {
          // The first match in the order of adding wins. The prefix is plain text: "/v1/org" also
          // catches "/v1/orgs".
          if (fault.method != request.method || !request.path.starts_with(fault.path_prefix)) continue;
          response.status = fault.status;
          response.set_content("<html><body>The gateway failed</body></html>", "text/html");
          return;
        }
      }
      // An unlocked row may wait without blocking the other requests, but has to take the mutex
      // itself for any shared state it touches.
      if (route.unlocked) return route.handler(state, request, response);
      std::lock_guard lock(state.mutex);
      route.handler(state, request, response);
    };
    const std::string method = route.method;
    if (method == "GET") state.http.Get(route.path, handler);
    else if (method == "POST") state.http.Post(route.path, handler);
    else if (method == "PUT") state.http.Put(route.path, handler);
    else if (method == "DELETE") state.http.Delete(route.path, handler);
  }
  state.http.set_error_handler([](const httplib::Request&, httplib::Response& response) {
    // The empty body marks a path no row took; a row's own 404 keeps its text.
    if (response.status == 404 && response.body.empty()) refuse(response, 404, "no such call");
  });
  state.port = state.http.bind_to_any_port("127.0.0.1");
  if (state.port <= 0) return false;
  state.listener = std::thread([&state] { state.http.listen_after_bind(); });
  // A stop before the loop runs would be missed and the join would hang.
  while (!state.http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

void Service::stop() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    // Set under the mutex, so a waiter cannot check the flag, miss the notification and then sleep
    // on. Calling stop() again is harmless, since the thread is joinable only once.
    state_->stopping = true;
  }
  state_->sync_changed.notify_all();
  state_->http.stop();
  if (state_->listener.joinable()) state_->listener.join();
}

std::uint16_t Service::port() const { return static_cast<std::uint16_t>(state_->port); }

std::string Service::url() const { return state_->base_url(); }

std::vector<Received> Service::received() const {
  std::lock_guard lock(state_->mutex);
  return state_->received;
}

void Service::forget() {
  std::lock_guard lock(state_->mutex);
  state_->received.clear();
}

void Service::end_sessions() {
  std::lock_guard lock(state_->mutex);
  state_->sessions.clear();
}

void Service::add_fault(Fault fault) {
  std::lock_guard lock(state_->mutex);
  state_->options.faults.push_back(std::move(fault));
}

void Service::clear_faults() {
  std::lock_guard lock(state_->mutex);
  state_->options.faults.clear();
}

void Service::reset_feed() {
  std::lock_guard lock(state_->mutex);
  state_->reset_feed_once = true;
}

void Service::hold_sync_puts(std::size_t let_through) {
  std::lock_guard lock(state_->mutex);
  state_->sync_let_through = let_through;
}

void Service::release_sync_puts() {
  {
    std::lock_guard lock(state_->mutex);
    state_->sync_let_through.reset();
  }
  state_->sync_changed.notify_all();
}

bool Service::wait_sync_put_held() const {
  std::unique_lock lock(state_->mutex);
  // The condition is checked before sleeping, so a put already held returns true at once.
  return state_->sync_changed.wait_for(lock, std::chrono::seconds(20), [&] { return state_->sync_waiting > 0; });
}

std::string Service::sync_held() const {
  std::lock_guard lock(state_->mutex);
  return Json(state_->sync_docs).dump();
}

namespace {

// `name` of `address` under `updated_ms` with `blob`, the held blob when none.
Json sync_doc_as(Service::State& state, const std::string& address, const std::string& name, std::uint64_t updated_ms,
                 std::optional<std::string> blob) {
  // The caller holds the mutex. Indexing creates an entry for an unknown address, even when only a
  // lie is being made.
  auto& docs = state.sync_docs[address];
  auto held = docs.find(name);
  if (!blob) blob = held == docs.end() ? std::string() : held->second["blob"].get<std::string>();
  // Each document made here takes the next number: with sync_seq at 7 it gets 8, which puts it
  // after every cursor handed out so far.
  return Json{{"name", name}, {"updated_ms", updated_ms}, {"blob", *blob}, {"seq", ++state.sync_seq}};
}

}  // namespace

void Service::lie_in_sync_list(const std::string& address, const std::string& name, std::uint64_t updated_ms,
                               std::optional<std::string> blob) {
  std::lock_guard lock(state_->mutex);
  state_->sync_lies[address].push_back(sync_doc_as(*state_, address, name, updated_ms, std::move(blob)));
}

void Service::hold_sync_doc(const std::string& address, const std::string& name, std::uint64_t updated_ms,
                            std::optional<std::string> blob) {
  std::lock_guard lock(state_->mutex);
  // The right side is evaluated first, so the held blob is read before it is replaced. Stamps are
  // not compared: an older updated_ms replaces a newer one.
  state_->sync_docs[address][name] = sync_doc_as(*state_, address, name, updated_ms, std::move(blob));
}

void Service::keep_sync_doc(const std::string& address, const std::string& name) {
  std::lock_guard lock(state_->mutex);
  state_->sync_kept[address].insert(name);
}

}  // namespace cloud_standin
