#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "test_ca.h"

namespace httplib {
class SSLServer;
}

// A stand-in browser push service on 127.0.0.1 over HTTPS (certificate of
// the test's CA). It holds subscriptions of its own making, the way a
// browser does, and for every POST checks the VAPID token (header, ES256
// signature against the key sent, audience, expiry) and the four headers,
// decrypts the body with the subscription's private key and auth secret,
// and answers the status its address names: "/push/<status>/<n>".
namespace companion_standin {

struct Delivery {
  int status = 0;          // what it answered
  std::string payload;     // decrypted; empty when a check failed
  std::string fault;       // the first check that failed, if any
  std::string public_key;  // the k= of the Authorization
  std::string claims;      // the JWT's claims JSON
};

struct BrowserSubscription {
  std::string endpoint;
  std::string p256dh;
  std::string auth;
};

class PushService {
 public:
  explicit PushService(const TestCa& ca);
  ~PushService();

  int port() const { return port_; }
  std::string origin() const;

  // A new subscription whose pushes are answered with `status`.
  BrowserSubscription subscribe(int status);

  std::vector<Delivery> deliveries() const;

 private:
  struct Keys;
  void handle(const std::string& path, const std::string& authorization, const std::string& body,
              const std::vector<std::pair<std::string, std::string>>& headers, int& status);

  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Keys>> keys_;
  std::vector<Delivery> deliveries_;
};

}  // namespace companion_standin
