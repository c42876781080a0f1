#include "diag/panic_hook.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <system_error>

#include "platform/json/writer.h"
#include "platform/sys/folders.h"

namespace diag {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr const char* kSignalNames[] = {"\"SIGSEGV\"", "\"SIGBUS\"", "\"SIGILL\"", "\"SIGFPE\"", "\"SIGABRT\""};
constexpr size_t kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);

// Prepared at install, read by the handlers. Never freed: a handler may run
// during exit.
struct Prepared {
  std::string folder;
  std::string path;
  std::string temp_path;
  std::string head;  // up to and including "at":"
};

std::atomic<const Prepared*> g_prepared{nullptr};
std::atomic<bool> g_crash_noted{false};
struct sigaction g_previous[kSignalCount];
std::terminate_handler g_previous_terminate = nullptr;
bool g_installed = false;

// ---- signal-safe helpers -------------------------------------------------------

void safe_write(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

void put_digits(char* out, long value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

// "YYYY-MM-DDTHH:MM:SSZ" of `secs` since the epoch, by the days-to-civil
// algorithm (gmtime is not async-signal-safe). `out` holds 20 bytes.
void format_utc(int64_t secs, char* out) {
  int64_t days = secs / 86400;
  int64_t rem = secs % 86400;
  if (rem < 0) {
    rem += 86400;
    days -= 1;
  }
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t year = yoe + era * 400;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  if (month <= 2) year += 1;
  if (year < 0 || year > 9999) year = 0;

  put_digits(out, static_cast<long>(year), 4);
  out[4] = '-';
  put_digits(out + 5, static_cast<long>(month), 2);
  out[7] = '-';
  put_digits(out + 8, static_cast<long>(day), 2);
  out[10] = 'T';
  put_digits(out + 11, static_cast<long>(rem / 3600), 2);
  out[13] = ':';
  put_digits(out + 14, static_cast<long>(rem / 60 % 60), 2);
  out[16] = ':';
  put_digits(out + 17, static_cast<long>(rem % 60), 2);
  out[19] = 'Z';
}

// Writes the crash note; `reason_json` is an already quoted JSON string.
// Async-signal-safe.
void note_crash(const char* reason_json, size_t reason_size) {
  if (g_crash_noted.exchange(true)) return;
  const Prepared* p = g_prepared.load();
  if (p == nullptr) return;

  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  char at[20];
  format_utc(static_cast<int64_t>(now.tv_sec), at);

  // The note names what the program was doing: its owner's only.
  const int fd = ::open(p->temp_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  safe_write(fd, p->head.data(), p->head.size());
  safe_write(fd, at, sizeof(at));
  static constexpr char kMiddle[] = "\",\"reason\":";
  safe_write(fd, kMiddle, sizeof(kMiddle) - 1);
  safe_write(fd, reason_json, reason_size);
  static constexpr char kTail[] = "}\n";
  safe_write(fd, kTail, sizeof(kTail) - 1);
  ::fsync(fd);
  ::close(fd);
  if (::rename(p->temp_path.c_str(), p->path.c_str()) != 0) return;
  const int dir = ::open(p->folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

void on_fatal_signal(int sig) {
  const int saved_errno = errno;
  size_t index = 0;
  while (index < kSignalCount && kSignals[index] != sig) ++index;
  if (index < kSignalCount) {
    note_crash(kSignalNames[index], std::strlen(kSignalNames[index]));
    ::sigaction(sig, &g_previous[index], nullptr);
  } else {
    ::signal(sig, SIG_DFL);
  }
  errno = saved_errno;
  // Blocked while this handler runs: delivered to the previous handler as
  // soon as it returns. A fault from an instruction would also recur there.
  ::raise(sig);
}

// ---- terminate --------------------------------------------------------------------

void on_terminate() {
  std::string reason = "terminate called";
  if (std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      reason = std::string("uncaught exception: ") + e.what();
    } catch (...) {
      reason = "uncaught exception";
    }
  }
  std::string quoted;
  json::append_quoted(quoted, reason);
  note_crash(quoted.data(), quoted.size());
  if (g_previous_terminate != nullptr) g_previous_terminate();
  std::abort();
}

// A stack overflow leaves no stack to run the handler on; an alternate one
// (unless the thread has one already, as sanitizers arrange) lets the note
// be written for the installing thread.
void give_thread_an_alternate_stack() {
  stack_t current{};
  if (::sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE)) return;
  constexpr size_t kSize = 64 * 1024;
  stack_t alternate{};
  alternate.ss_sp = std::malloc(kSize);  // kept for the life of the thread
  alternate.ss_size = kSize;
  if (alternate.ss_sp != nullptr) ::sigaltstack(&alternate, nullptr);
}

}  // namespace

void install_panic_hook(const std::filesystem::path& state_dir, std::string_view version) {
  (void)sys::make_folders(state_dir, sys::kPrivateFolderMode);

  auto* prepared = new Prepared;
  prepared->folder = state_dir.string();
  if (prepared->folder.empty()) prepared->folder = ".";
  prepared->path = (state_dir / kLastCrashFile).string();
  prepared->temp_path = prepared->path + ".tmp";
  prepared->head = "{\"schema\":1,\"program\":";
  json::append_quoted(prepared->head, program_invocation_short_name);
  prepared->head += ",\"app_version\":";
  json::append_quoted(prepared->head, version);
  prepared->head += ",\"at\":\"";
  // The previous text stays allocated: a handler on another thread may be
  // reading it.
  g_prepared.store(prepared);

  if (g_installed) return;
  g_installed = true;
  g_previous_terminate = std::set_terminate(on_terminate);

  give_thread_an_alternate_stack();

  struct sigaction action {};
  action.sa_handler = on_fatal_signal;
  sigemptyset(&action.sa_mask);
  // On the alternate stack where the thread has one, so a stack overflow
  // can still be noted.
  action.sa_flags = SA_ONSTACK;
  for (size_t i = 0; i < kSignalCount; ++i) ::sigaction(kSignals[i], &action, &g_previous[i]);
}

}  // namespace diag
