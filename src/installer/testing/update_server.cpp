/*
 * Serves canned answers over loopback from a thread of its own, while the test's thread fills them
 * in and reads back the paths asked for. Both sides meet in one State, whose mutex guards the two
 * maps and the request list. The constructor returns once the accept loop runs, and the destructor
 * stops that loop before joining its thread.
 */
#include "installer/testing/update_server.h"

#include <httplib.h>

namespace installer_testing {

struct UpdateServer::State {
  httplib::Server http;
  // Written before the thread starts and not changed afterwards, so base() reads it without the
  // lock.
  int port = 0;
  mutable std::mutex mutex;
  std::map<std::string, std::string> files;
  std::map<std::string, std::string> redirects;
  std::vector<std::string> requested;
};

UpdateServer::UpdateServer() : state_(std::make_unique<State>()) {
  State& s = *state_;
  // The handler keeps a reference to the State, which stays valid because the destructor joins the
  // thread before state_ is released.
  s.http.Get(".*", [&s](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(s.mutex);
    // Recorded before the lookup, so paths answered with 404 or a redirect are listed too.
    s.requested.push_back(request.path);
    // A redirect wins over bytes put at the same path.
    if (auto r = s.redirects.find(request.path); r != s.redirects.end()) {
      response.set_redirect(r->second);
      return;
    }
    auto f = s.files.find(request.path);
    if (f == s.files.end()) {
      response.status = 404;
      return;
    }
    response.set_content(f->second, "application/octet-stream");
  });
  s.port = s.http.bind_to_any_port("127.0.0.1");
  // The socket listens from the bind on: a client may connect at once.
  thread_ = std::thread([&s] { s.http.listen_after_bind(); });
  // A stop before the accept loop runs would be lost, and the loop never end.
  while (!s.http.is_running()) std::this_thread::yield();
}

UpdateServer::~UpdateServer() {
  state_->http.stop();
  if (thread_.joinable()) thread_.join();
}

void UpdateServer::put(const std::string& path, std::string bytes) {
  std::lock_guard lock(state_->mutex);
  state_->files[path] = std::move(bytes);
}

void UpdateServer::redirect(const std::string& path, std::string location) {
  std::lock_guard lock(state_->mutex);
  state_->redirects[path] = std::move(location);
}

std::string UpdateServer::base() const { return "http://127.0.0.1:" + std::to_string(state_->port); }

std::vector<std::string> UpdateServer::requested() const {
  std::lock_guard lock(state_->mutex);
  return state_->requested;
}

}  // namespace installer_testing
