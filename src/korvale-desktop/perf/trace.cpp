#include "korvale-desktop/perf/trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>

namespace korvale_desktop::perf {
namespace {

struct Trace {
  std::mutex mutex;
  std::optional<std::filesystem::path> file;
  std::once_flag decided;
  int fd = -1;  // kept open for the records the trace will write
};

Trace& trace() {
  static Trace* instance = new Trace();  // lives to the very end of the process
  return *instance;
}

}  // namespace

void configure(std::optional<std::filesystem::path> file) {
  std::lock_guard lock(trace().mutex);
  trace().file = std::move(file);
}

bool on() {
  Trace& t = trace();
  std::call_once(t.decided, [&t] {
    std::lock_guard lock(t.mutex);
    if (t.file) t.fd = ::open(t.file->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  });
  return t.fd >= 0;
}

}  // namespace korvale_desktop::perf
