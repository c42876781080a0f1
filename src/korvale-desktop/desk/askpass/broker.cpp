/*
 * Accepts askpass connections and keeps the state they share with the window. start() binds the
 * listener and launches the accept thread, which hands each socket to serve() on a thread of its
 * own. The window's side works on the same Shared: it registers callers, takes prompts, settles
 * answers and asks who is waiting, and each of these four holds just the mutex of the part it
 * touches.
 */
#include "korvale-desktop/desk/askpass/broker.h"

#include <unistd.h>

#include <fmt/format.h>

#include "platform/errors/try.h"
#include "platform/sys/random.h"
#include "platform/sys/socket.h"
#include "platform/sys/tcp.h"
#include "platform/sys/thread_set.h"

namespace korvale_desktop::desk::askpass {
namespace {

using namespace std::chrono_literals;

// Two version-4 UUIDs in a row: 64 lowercase hexadecimal digits.
std::expected<std::string, sys::Error> new_token() {
  auto first = TRY(sys::random_uuid(sys::UuidForm::Digits));
  auto second = TRY(sys::random_uuid(sys::UuidForm::Digits));
  return first + second;
}

// Until the set stops: each connection is served on a thread of the set.
void accept_loop(sys::Fd listener, std::shared_ptr<Shared> shared, sys::ThreadSet& threads) {
  const int stop = threads.stop_fd();
  for (;;) {
    if (!sys::readable_before_stop(listener.get(), stop)) return;
    auto conn = sys::accept(listener.get());
    if (!conn) {
      // Out of descriptors and the like: try again shortly rather than spin.
      if (sys::stop_within(stop, 50ms)) return;
      continue;
    }
    // Copies of the lambda share this one descriptor; the thread that runs it moves the socket out
    // into serve().
    auto fd = std::make_shared<sys::Fd>(std::move(*conn));
    // A connection no thread can serve is closed with `fd`.
    (void)threads.spawn("korvale-askpass-prompt", [shared, fd, stop] { serve(shared, std::move(*fd), stop); });
  }
}

}  // namespace

void Shared::set_notify(std::function<void()> hook) {
  std::lock_guard lock(notify_mu);
  notify_hook = std::move(hook);
}

void Shared::notify() {
  std::function<void()> hook;
  {
    std::lock_guard lock(notify_mu);
    // Copied under the lock and called outside it, so a hook may itself call set_notify without
    // deadlock. A call already under way can still run the old hook after it was replaced.
    hook = notify_hook;
  }
  if (hook) hook();
}

std::expected<AskpassServer, sys::Error> AskpassServer::start(bool has_display, std::function<void()> notify) {
  auto listener = TRY(sys::tcp_listen_loopback(0));
  auto shared = std::make_shared<Shared>();
  shared->has_display = has_display;
  // Set without the lock, since no other thread knows `shared` yet.
  shared->notify_hook = std::move(notify);
  AskpassServer server(fmt::format("127.0.0.1:{}", listener.port), shared);
  auto fd = std::make_shared<sys::Fd>(std::move(listener.fd));
  // The set lives on the heap behind a unique_ptr, so this reference stays valid when `server` is
  // moved out to the caller.
  sys::ThreadSet& threads = *server.threads_;
  if (auto started = threads.spawn("korvale-askpass", [fd, shared, &threads] { accept_loop(std::move(*fd), shared, threads); });
      !started) {
    return std::unexpected(started.error());
  }
  return server;
}

std::expected<AskpassEnv, sys::Error> AskpassServer::register_caller(std::string name, std::string scope,
                                                                     bool remember,
                                                                     const std::filesystem::path& program) const {
  const std::string token = TRY(new_token());
  // `name` is copied here because it is moved into the Caller below.
  AskpassEnv env{.program = program, .socket = address_, .token = token, .caller = name, .reason = {}};
  // ssh asks only with a display; the desktop's own one is handed down as
  // it is, and ":0" stands in only where the desktop has none.
  env.display_set = shared_->has_display;
  std::lock_guard lock(shared_->callers_mu);
  // The token is on record before the caller gets it, so no request can arrive with a token still
  // unknown.
  shared_->callers[token] = Caller{.name = std::move(name), .scope = std::move(scope), .remember = remember};
  return env;
}

std::expected<AskpassEnv, sys::Error> AskpassServer::env_for(std::string name, std::optional<std::uint16_t> port,
                                                             const std::filesystem::path& program) const {
  // Built before the call below moves `name` away: "build-box" with port 22 gives "build-box:22".
  std::string scope = port ? fmt::format("{}:{}", name, *port) : name;
  return register_caller(std::move(name), std::move(scope), true, program);
}

std::optional<Prompt> AskpassServer::take_prompt() const {
  std::lock_guard lock(shared_->prompts_mu);
  if (shared_->prompts.empty()) return std::nullopt;
  // The prompt now belongs to the caller. The waiting count is left alone, so waiting() stays true
  // while the window shows it.
  Prompt front = std::move(shared_->prompts.front());
  shared_->prompts.pop_front();
  return front;
}

void AskpassServer::settle(std::string_view token, bool ok) const {
  std::lock_guard lock(shared_->remembered_mu);
  auto& remembered = shared_->remembered;
  for (auto it = remembered.begin(); it != remembered.end();) {
    if (it->second.tokens.contains(std::string(token))) {
      if (!ok) {
        // Drops the entry for all callers that used it, even if an earlier one had confirmed it.
        // erase returns the next entry, so the increment is skipped.
        it = remembered.erase(it);
        continue;
      }
      it->second.confirmed = true;
    }
    ++it;
  }
}

bool AskpassServer::waiting(std::string_view token) const {
  std::lock_guard lock(shared_->waiting_mu);
  auto found = shared_->waiting_counts.find(std::string(token));
  return found != shared_->waiting_counts.end() && found->second > 0;
}

}  // namespace korvale_desktop::desk::askpass
