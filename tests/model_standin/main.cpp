// model-standin: the stand-in model service on its own, for trying an agent
// program against it by hand. Prints its base address, then one line for
// each request it answers, until it is interrupted.
//
//   model-standin [--port N] [--delay-ms N] [--dump DIR]

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "standin.h"

namespace {

volatile std::sig_atomic_t stop = 0;
void on_signal(int) { stop = 1; }

}  // namespace

int main(int argc, char** argv) {
  model_standin::Options options;
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if ((arg == "--port" || arg == "--delay-ms") && i + 1 < argc) {
      const int value = std::atoi(argv[++i]);
      if (arg == "--port") port = value;
      else options.answer_delay = std::chrono::milliseconds(value);
    } else if (arg == "--dump" && i + 1 < argc) {
      options.dump_dir = argv[++i];
    } else {
      std::fprintf(stderr, "usage: model-standin [--port N] [--delay-ms N] [--dump DIR]\n");
      return 2;
    }
  }
  auto server = model_standin::Server::start(options, port);
  if (!server) {
    std::fprintf(stderr, "model-standin: %s\n", server.error().c_str());
    return 1;
  }
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  std::printf("%s\n", (*server)->base_url().c_str());
  std::fflush(stdout);
  size_t shown = 0;
  while (stop == 0) {
    const auto requests = (*server)->requests();
    for (; shown < requests.size(); ++shown) {
      const auto& r = requests[shown];
      std::printf("%s %s%s%s [%s] model=%s call=%d%s%s\n", r.method.c_str(), r.path.c_str(), r.query.empty() ? "" : "?",
                  r.query.c_str(), r.api.c_str(), r.model.c_str(), r.call,
                  r.command ? " run=" : "", r.command ? r.command->c_str() : "");
    }
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return 0;
}
