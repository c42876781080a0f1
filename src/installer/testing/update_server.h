#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A plain HTTP server on 127.0.0.1 for update tests: it answers GET of a
// path with the bytes put there (404 otherwise) and remembers what was
// asked. Stops when dropped.
//
//   installer_testing::UpdateServer server;
//   server.put("/stable.sig", signed_text);
//   std::string url = server.url("/stable.sig");   // http://127.0.0.1:<port>/stable.sig
namespace installer_testing {

class UpdateServer {
 public:
  UpdateServer();
  ~UpdateServer();
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;

  void put(const std::string& path, std::string bytes);
  // Answers `path` with a redirect to `location`.
  void redirect(const std::string& path, std::string location);
  std::string base() const;
  std::string url(const std::string& path) const { return base() + path; }
  std::vector<std::string> requested() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::thread thread_;
};

}  // namespace installer_testing
