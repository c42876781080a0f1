// korvale-cloud-standin --dir DIR [--sso-domain DOMAIN]... [--no-name-endpoint]
//                       [--fault METHOD PATH-PREFIX STATUS]...
// Serves the stand-in cloud service on 127.0.0.1 at a free port and writes
// the port to DIR/port once it listens; runs until it is killed. A fault
// answers every matching request with its status, as a broken gateway.
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "service.h"

int main(int argc, char** argv) {
  cloud_standin::Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--dir" && i + 1 < argc) options.dir = argv[++i];
    else if (arg == "--sso-domain" && i + 1 < argc) options.sso_domains.emplace_back(argv[++i]);
    else if (arg == "--no-name-endpoint") options.no_name_endpoint = true;
    else if (arg == "--fault" && i + 3 < argc) {
      options.faults.push_back({argv[i + 1], argv[i + 2], std::atoi(argv[i + 3])});
      i += 3;
    } else {
      std::fprintf(stderr,
                   "usage: korvale-cloud-standin --dir DIR [--sso-domain DOMAIN]... [--no-name-endpoint] "
                   "[--fault METHOD PATH-PREFIX STATUS]...\n");
      return 2;
    }
  }
  if (options.dir.empty()) return 2;
  // Blocked before any thread starts, so sigwait alone receives them.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  cloud_standin::Service service(options);
  if (!service.start()) {
    std::fprintf(stderr, "the stand-in cloud service cannot listen on 127.0.0.1\n");
    return 1;
  }
  const auto port_file = options.dir / "port";
  {
    std::ofstream out(port_file.string() + ".new", std::ios::trunc);
    out << service.port() << '\n';
  }
  std::filesystem::rename(port_file.string() + ".new", port_file);
  int sig = 0;
  sigwait(&set, &sig);
  service.stop();
  return 0;
}
