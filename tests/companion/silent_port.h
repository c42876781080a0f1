#pragma once

// A port on 127.0.0.1 that takes connections (the kernel completes them)
// and never says a word: a service that hangs.
namespace companion_standin {

class SilentPort {
 public:
  SilentPort();
  ~SilentPort();
  SilentPort(const SilentPort&) = delete;
  SilentPort& operator=(const SilentPort&) = delete;

  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace companion_standin
