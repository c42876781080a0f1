#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "host_client/remote.h"
#include "host_wire/askpass.h"
#include "platform/sys/channel.h"
#include "platform/sys/error.h"
#include "platform/sys/fd.h"
#include "platform/sys/thread_set.h"

// The desktop's askpass broker: ssh and git, started without a terminal,
// run the korvale tool in askpass mode, which brings one request line over
// loopback TCP. The broker checks the caller's token, answers from a
// remembered answer where that is allowed, and otherwise queues a prompt
// for the window, which answers it.
//
//   auto broker = AskpassServer::start(config.has_display);   // start-up, once for the run
//   broker->shared()->set_notify(wake);                         // the window, once it is there
//   auto env = broker->env_for("build-box", 22, tool_path);   // into ssh's environment
//   while (auto prompt = broker->take_prompt()) prompt->answer(Reply{Reply::Secret{typed}});
//
// Those who hand its env to ssh or git are handed the broker too, and settle
// and wait on that one; there is no broker of the process.
// Secrets live in memory only and are never logged.
namespace korvale_desktop::desk::askpass {

using host_client::remote::AskpassEnv;
using host_wire::askpass::AskKind;
using host_wire::askpass::Reply;

// A prompt's fate, decided once by a compare-and-swap from Waiting.
enum class PromptState : std::uint8_t { Waiting = 0, Answered = 1, Expired = 2 };

// ssh's question about a host key it has not seen: answered as a typed
// word, never remembered.
inline constexpr std::string_view kHostKeyQuestion = "continue connecting (yes/no";

struct Caller {
  std::string name;   // shown with each of its prompts
  std::string scope;  // what it reaches; remembered answers belong to one
  bool remember = false;
};

// An answer that may be given again without asking.
struct Remembered {
  std::string secret;
  std::set<std::string> calls;   // the program runs that received it
  std::set<std::string> tokens;  // the callers that received it
  bool confirmed = false;        // a caller that used it has since succeeded
};

struct Shared;

// One question waiting for the user. Dropping it unanswered closes its
// reply channel, which the connection reads as Cancel.
class Prompt {
 public:
  Prompt(std::shared_ptr<sys::Channel<Reply>> reply, std::shared_ptr<Shared> shared, std::uint64_t id);
  Prompt(Prompt&&) noexcept = default;
  Prompt& operator=(Prompt&&) noexcept = default;
  ~Prompt();

  std::string caller;
  std::string scope;
  std::string token;
  std::string prompt;
  std::string reason;
  std::string call;
  bool remember = false;
  AskKind kind = AskKind::Secret;

  std::uint64_t id() const { return id_; }
  PromptState state() const { return static_cast<PromptState>(state_->load()); }
  bool host_key_question() const;
  // Settles the prompt with the user's answer: false (nothing sent, nothing
  // remembered) when the asker stopped waiting or it was answered already.
  bool answer(Reply reply);

 private:
  friend void serve(const std::shared_ptr<Shared>& shared, sys::Fd conn, int stop_fd);
  std::shared_ptr<sys::Channel<Reply>> reply_;
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<std::atomic<std::uint8_t>> state_;
  std::uint64_t id_ = 0;
};

// What the broker's threads share. Five locks, never held together.
struct Shared {
  // Whether the desktop has a display of its own, as start-up read it: ssh
  // then keeps it for askpass instead of ":0".
  bool has_display = false;
  // Tells the window that the prompts changed; set once the window is
  // there, called from the connection threads. None: nobody is told.
  void set_notify(std::function<void()> hook);
  void notify();

  std::mutex notify_mu;
  std::function<void()> notify_hook;
  std::mutex callers_mu;
  std::map<std::string, Caller> callers;  // walked, never looked up by hash or order
  std::mutex prompts_mu;
  std::deque<Prompt> prompts;
  std::mutex waiting_mu;
  std::map<std::string, unsigned> waiting_counts;
  std::atomic<std::uint64_t> next_id{0};
  std::mutex remembered_mu;
  std::map<std::pair<std::string, std::string>, Remembered> remembered;
};

class AskpassServer {
 public:
  // Binds 127.0.0.1 on a port the system picks and starts the accept
  // thread. `has_display`: the desktop has a display of its own. Fails as
  // the system did: no listener, or no thread for it.
  static std::expected<AskpassServer, sys::Error> start(bool has_display, std::function<void()> notify = {});

  // A fresh 64-hex token for the caller. Registrations last as long as the
  // process.
  // Fails only when the system's random source does.
  std::expected<AskpassEnv, sys::Error> register_caller(std::string name, std::string scope, bool remember,
                                                        const std::filesystem::path& program) const;
  // For a machine reached over ssh: remembered answers allowed, scoped to
  // "name:port" (or the name alone).
  std::expected<AskpassEnv, sys::Error> env_for(std::string name, std::optional<std::uint16_t> port,
                                                const std::filesystem::path& program) const;

  // The oldest waiting prompt, if any.
  std::optional<Prompt> take_prompt() const;
  // With ok, the answers this token used stand confirmed; without, they are
  // forgotten (ssh refused them).
  void settle(std::string_view token, bool ok) const;
  // Whether a prompt of this token waits for the user now.
  bool waiting(std::string_view token) const;

  const std::string& address() const { return address_; }
  const std::shared_ptr<Shared>& shared() const { return shared_; }

 private:
  AskpassServer(std::string address, std::shared_ptr<Shared> shared)
      : address_(std::move(address)), shared_(std::move(shared)) {}
  std::string address_;
  std::shared_ptr<Shared> shared_;
  // The accept thread and those of the connections: stopped and joined
  // when the server goes (a waiting asker is answered Cancel).
  std::unique_ptr<sys::ThreadSet> threads_ = std::make_unique<sys::ThreadSet>();
};

// Serves one askpass connection to its end (a connection thread's body);
// once `stop_fd` is readable a waiting prompt is withdrawn and answered
// Cancel.
void serve(const std::shared_ptr<Shared>& shared, sys::Fd conn, int stop_fd = -1);

}  // namespace korvale_desktop::desk::askpass
