#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "korvale-desktop/machines/terminal_hub/hub_fwd.h"
#include "korvale-desktop/machines/terminal_hub/hub_types.h"

// What every face of a hub has: which hub it is, the state of its
// connection, and its threads. Terminals, CanvasNews, HostCalls and
// HostService each are one, and a hub is all of them once; what a caller
// asks of the hub's worker goes through the face the asking is about (its
// jobs are the hub's own, job.h). A face is a handle: a copy of it (`Terminals terminals = hub;`)
// is the same hub's face, and keeps the hub's state alive as the hub does.
//
//   void paint(const Terminals& terminals) {
//     if (!terminals.state().connected()) return draw_reconnecting();
//   }
namespace korvale_desktop::machines::terminal_hub {

struct Inner;

class HubConnection {
 public:
  // The hub's identity: copies of one hub, and its faces, share it.
  HubId id() const { return HubId{reinterpret_cast<std::uintptr_t>(inner_.get())}; }

  const std::string& desktop_id() const;
  const std::filesystem::path& state_root() const;
  HubState state() const;
  // Raised as each connection ends: what was read under one connection is
  // stale once it moved.
  std::uint64_t generation() const;
  bool is_remote() const;
  // Another desktop drives the host, so this one only watches; `driver_silent`:
  // and that desktop stopped reading what it is sent.
  bool read_only() const;
  bool driver_silent() const;
  // The host relays between machines ("federation"), and lets this desktop
  // use that.
  bool federation() const;
  bool relay_access() const;
  // Not read-only, and the current connection takes writes.
  bool writable() const;
  // A remote hub's machine label; none for this computer's hub.
  std::optional<std::string> service_host() const;

  // Runs `body` on a thread of the hub, joined by stop(): work off the UI
  // thread that waits on the hub's answers, and so ends with the hub. Fails
  // once the hub has stopped, or when the system has no thread to give.
  std::expected<void, std::string> spawn(std::string name, std::move_only_function<void()> body) const;

 protected:
  explicit HubConnection(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {}
  // Copied, never moved: a hub's assignment may assign this shared base
  // once per face, and a move would leave the later ones nothing.
  HubConnection(const HubConnection&) = default;
  HubConnection& operator=(const HubConnection&) = default;
  ~HubConnection() = default;

  std::shared_ptr<Inner> inner_;

 private:
  // The hub's state for its own code, through hub_inner.h.
  friend const std::shared_ptr<Inner>& state_of(const HubConnection& hub);
};

}  // namespace korvale_desktop::machines::terminal_hub
