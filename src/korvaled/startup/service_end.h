#pragma once

#include <memory>
#include <string>

#include "host_wire/attention.h"
#include "korvaled/server/daemon.h"
#include "korvaled/startup/components.h"
#include "platform/sys/channel.h"

// The end of the service, once the accept loop has returned: an accepted
// "shutdown", SIGTERM or SIGINT asked for it. Everything start-up made is
// stopped in an order in which nothing stopped is used by what still runs,
// and every thread of the service is joined: when it returns, the calling
// thread is the only one left, unless one of start-up's threads was stuck
// past its grace (it is named in a warning and let go, never waited for).
namespace korvaled::startup {

// What start-up made besides the daemon that the end stops; any may be null.
struct Made {
  std::shared_ptr<server::Daemon> daemon;
  HookListener* hook = nullptr;
  std::shared_ptr<sys::Channel<host_wire::attention::AttentionUpdate>> usage_updates;
};

void end_service(const Made& made, const std::string& reason);

// The names of this process's threads now, the calling one included.
std::vector<std::string> thread_names();

}  // namespace korvaled::startup
