#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/json/json.h"
#include "platform/sys/channel.h"
#include "platform/sys/error.h"
#include "platform/sys/thread_set.h"
#include "store/lock.h"

// One running desktop per data folder. The first copy holds an exclusive
// lock on "run/desktop.lock" and serves a loopback endpoint; a later copy
// for the same folder asks it, with the token of "run/desktop.token", to
// come to the front and exits once it confirmed:
//
//   auto outcome = single_instance::start(state_root.dir, build_info::version());
//   if (!outcome) warn(outcome.error());                     // run unprotected
//   else if (is<Activated>(*outcome)) return 0;              // the other copy came forward
//   else if (is<NotAnswering>(*outcome)) { alert(not_answering(dir)); return 1; }
//   else keep(std::get<First>(*outcome).instance);           // until the UI ends
//
// Nothing here logs: the start-up logs the one failure it survives.
//
// Threads: "korvale-single-instance" accepts; each connection gets a
// "korvale-single-instance-connection" thread (at most 16 at once) that
// queues an Activation for the UI and waits up to 3 s for its ack.
namespace korvale_desktop::desk::single_instance {

inline constexpr std::string_view kRunFolder = "run";
inline constexpr std::string_view kLockFile = "desktop.lock";
inline constexpr std::string_view kTokenFile = "desktop.token";
inline constexpr std::string_view kEndpointFile = "desktop.json";
inline constexpr std::string_view kReply = R"({"ok":true})";

// desktop.json.
struct Endpoint {
  uint32_t schema = 1;
  std::string address;  // "127.0.0.1:{port}"
  uint32_t pid = 0;
  std::string version;
  friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

// The one line a later copy sends.
struct Request {
  uint32_t v = 1;
  std::string token;
  std::string op = "activate";
  std::string version;
  std::vector<std::string> args;
  friend bool operator==(const Request&, const Request&) = default;
};

// A later copy's request, handed to the UI thread. Sending on `ack` once
// the window is in front lets the connection answer; dropping it unsent
// closes the connection without a reply.
struct Activation {
  std::string version;
  std::vector<std::string> args;
  sys::OneShot<bool>::Sender ack;
};

struct Files {
  std::filesystem::path lock;
  std::filesystem::path endpoint;
  std::filesystem::path token;
  static Files in(const std::filesystem::path& state_dir);
};

using Activations = sys::ChannelPtr<Activation>;

// Called by a connection thread after it queued an activation, so the UI
// thread looks at the channel. Set by the UI once it runs.
class Doorbell {
 public:
  void set(std::function<void()> ring);
  void ring() const;

 private:
  mutable std::mutex mu_;
  std::function<void()> ring_;
};

// What the first copy keeps while it runs. Releasing it (dropping it) stops
// its threads, removes desktop.json and desktop.token, closes the
// activation channel, joins the threads and then closes the lock file,
// which frees the lock.
class Instance {
 public:
  Instance(Files files, store::WorkspaceLock lock, Activations activations, std::unique_ptr<sys::ThreadSet> threads,
           std::shared_ptr<Doorbell> doorbell);
  Instance(Instance&&) noexcept = default;
  Instance& operator=(Instance&&) noexcept = delete;
  ~Instance();

  const Files& files() const { return files_; }
  // The receiving end; the activation task takes it (once). Releasing the
  // instance still closes it.
  Activations take_activations() {
    if (taken_) return nullptr;
    taken_ = true;
    return activations_;
  }
  bool has_activations() const { return !taken_; }
  Doorbell& doorbell() const { return *doorbell_; }

 private:
  Files files_;
  std::optional<store::WorkspaceLock> lock_;
  Activations activations_;
  // The listening thread and those of the connections it serves.
  std::unique_ptr<sys::ThreadSet> threads_;
  std::shared_ptr<Doorbell> doorbell_;
  bool taken_ = false;
};

struct First {
  std::unique_ptr<Instance> instance;
};
struct Activated {};
struct NotAnswering {};

using StartOutcome = std::variant<First, Activated, NotAnswering>;

struct StartTiming {
  std::chrono::milliseconds deadline{15000};
  std::chrono::milliseconds retry_pause{200};
};

// `state_dir`'s single-instance start forwarding only the activation token
// argument (activation_token_argument), when there is one.
std::expected<StartOutcome, sys::Error> start(const std::filesystem::path& state_dir, std::string_view version,
                                                  const std::optional<std::string>& activation_token = std::nullopt);
// The same, forwarding `args` to a running copy.
std::expected<StartOutcome, sys::Error> start_with(const std::filesystem::path& state_dir,
                                                       std::string_view version, std::vector<std::string> args,
                                                       StartTiming timing = {});

// The refusal shown when a running copy does not answer; names the folder
// when the user chose it.
std::string not_answering(const std::optional<std::filesystem::path>& folder);
// Shows `text` to a user who has no window yet: standard error, then
// zenity, else kdialog.
void alert(const std::string& text);

// The argument a later copy adds for the window system's activation token:
// XDG_ACTIVATION_TOKEN, else DESKTOP_STARTUP_ID, when set and not empty.
std::optional<std::string> activation_token_argument(const char* xdg_activation_token, const char* desktop_startup_id);

}  // namespace korvale_desktop::desk::single_instance

template <>
struct json::Describe<korvale_desktop::desk::single_instance::Endpoint> {
  using T = korvale_desktop::desk::single_instance::Endpoint;
  static constexpr auto record =
      json::record<T>("Endpoint", json::field("schema", &T::schema), json::field("address", &T::address),
                      json::field("pid", &T::pid), json::field("version", &T::version))
          .with_array_form();
};

template <>
struct json::Describe<korvale_desktop::desk::single_instance::Request> {
  using T = korvale_desktop::desk::single_instance::Request;
  static constexpr auto record =
      json::record<T>("Request", json::field("v", &T::v), json::field("token", &T::token), json::field("op", &T::op),
                      json::field("version", &T::version), json::field("args", &T::args, json::Default))
          .with_array_form();
};
