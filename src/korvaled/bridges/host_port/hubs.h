#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "host_wire/canvas.h"
#include "korvaled/bridges/error/error.h"
#include "platform/sys/channel.h"

// The three hubs that carry what the bridges raise to the desktops that
// subscribed: canvas intents (with the table that routes each answer back
// to its bridge), note changes and web addresses to open. One of each per
// service, shared by every connection and every bridge. Channels are
// unbounded, so publishing never waits; a subscriber whose channel was
// closed (its connection ended, or it subscribed again) is dropped the
// moment anything is published, so nothing is ever handed to a dead one.
namespace korvaled::bridges {

using host_wire::canvas::IntentRequest;

inline constexpr std::string_view kNoDesktop = "open Korvale to change the canvas";

class IntentHub {
 public:
  using Sender = std::shared_ptr<sys::Channel<IntentRequest>>;
  using Clock = std::chrono::steady_clock;
  static constexpr auto kPendingLife = std::chrono::seconds(900);

  void subscribe(Sender sender);
  // Records which bridge asked, then hands the request to every live
  // subscriber; "open Korvale to change the canvas" (Unavailable) when there
  // is none (and nothing stays recorded).
  std::expected<void, Error> send(const std::string& endpoint, const IntentRequest& request,
                                  Clock::time_point now = Clock::now());
  // The bridge that raised the intent, taken out of the table.
  std::optional<std::string> take(const std::string& id);
  size_t pending() const;

 private:
  struct Pending {
    std::string endpoint;
    Clock::time_point sent;
  };
  // Lock order: subscribers before pending.
  mutable std::mutex subscribers_mutex_;
  std::vector<Sender> subscribers_;
  mutable std::mutex pending_mutex_;
  std::map<std::string, Pending> pending_;
};

// (workspace part, canvas part, note node id): the layer's text form cut at
// its last ":", so a layer other than "base" shows as "canvas@layer".
using NoteChange = std::tuple<std::string, std::string, std::uint64_t>;

class NoteHub {
 public:
  using Sender = std::shared_ptr<sys::Channel<NoteChange>>;
  void subscribe(std::uint64_t connection, Sender sender);
  // Tells every subscriber but those of `origin`, the connection that wrote.
  void changed(const std::string& workspace, const std::string& canvas, std::uint64_t node,
               std::optional<std::uint64_t> origin);
  // The same for a layer's text form; nothing when it holds no ":".
  void changed_in(const std::string& prefix, std::uint64_t node, std::optional<std::uint64_t> origin);

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::uint64_t, Sender>> subscribers_;
};

// One desktop connection's way to open a web address: its alive flag and a
// deliver action that tells whether the address was queued.
struct UrlSink {
  std::shared_ptr<std::atomic<bool>> alive;
  std::function<bool(const std::string&)> deliver;
};

class UrlHub {
 public:
  void add(UrlSink sink);
  // Hands the address to the newest live sink that takes it; false when none
  // does (the caller then opens it on this computer).
  bool open(const std::string& address);
  // Drops the sinks whose connection ended.
  void prune();
  size_t size();

 private:
  std::mutex mutex_;
  std::vector<UrlSink> sinks_;
};

}  // namespace korvaled::bridges
