#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/sys/fd.h"

// How the service is asked to end: an accepted "shutdown" request, or
// SIGTERM or SIGINT (what the end-service mode and a user send). Either
// makes the accept loop return; start-up then ends the service in its order
// (startup/service_end.h).
namespace korvaled::server {

class StopRequest {
 public:
  StopRequest();
  StopRequest(const StopRequest&) = delete;
  StopRequest& operator=(const StopRequest&) = delete;

  // Blocks SIGTERM and SIGINT in the calling thread, and so in every thread
  // it starts from then on, and reads them from a descriptor instead: call
  // it before the first thread starts. False when that cannot be had (the
  // signals then end the process at once, as by default).
  bool take_signals();

  // For the end itself: the signals end the calling thread's process again
  // as by default, so that a second SIGTERM or SIGINT cuts an end short
  // that does not finish.
  void give_back_signals();

  // Asks for the end; the first reason is kept.
  void request(std::string reason);
  // Why the end was asked for ("shutdown requested", "SIGTERM"), or nothing
  // yet. A signal that has arrived is taken here.
  std::optional<std::string> reason();

  // Readable once the end is asked for; poll both (-1 when absent).
  int event_fd() const { return event_.get(); }
  int signal_fd() const { return signals_.get(); }

 private:
  sys::Fd event_;
  sys::Fd signals_;
  std::mutex mutex_;
  std::optional<std::string> reason_;
};

}  // namespace korvaled::server
