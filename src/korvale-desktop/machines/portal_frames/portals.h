#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "bridge_wire/portal_op.h"
#include "host_client/host_client_fwd.h"
#include "host_wire/portal.h"
#include "korvale-desktop/desk/shared_state/guarded.h"
#include "platform/gui/image.h"

// The browser pages of one host's portals as pictures: the canvas paints
// the latest picture of each portal it shows and sends the user's clicks,
// keys and tab commands back. Two threads per connection fetch frames and
// deliver input; the table itself lives as long as its hub.
//
//   portals.touch(key, ref, address, 800);   // each paint: frames for 1.5 s more
//   if (auto shot = portals.shot(key); shot && shot->image) draw(*shot->image);
//   portals.input(key, PortalOp{PortalOp::Back{}});
//
// Images are released only by the UI: replaced or forgotten pictures wait
// in take_retired() for the render pass.
namespace sys {
class ThreadSet;
}

namespace korvale_desktop::machines::portal_frames {

using Image = std::shared_ptr<const gui::Image>;
using Instant = std::chrono::steady_clock::time_point;
using host_client::HostClient;
using desk::shared_state::Guarded;

// How long a paint keeps a portal's frames coming.
inline constexpr std::chrono::milliseconds kLease{1500};

// A portal's latest frame state, copied for the UI.
struct Shot {
  std::string url;
  std::string title;
  std::optional<std::string> error;
  Image image;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t tabs = 0;
  std::uint32_t active_tab = 0;
};

// What the input thread of a connection is asked to do.
namespace msg {
struct Input {
  bridge_wire::portal::PortalOp op;
  std::string key;
  host_wire::portal::PortalRef portal;
  std::string address;
};
struct Close {
  host_wire::portal::PortalRef portal;
};
}  // namespace msg
using Msg = std::variant<msg::Input, msg::Close>;

class Portals {
 public:
  using Alive = std::function<bool()>;
  using Wake = std::function<void()>;

  // ---- the UI thread
  void touch(const std::string& key, const host_wire::portal::PortalRef& portal, std::string address,
             std::uint32_t max_width);
  std::optional<Shot> shot(std::string_view key);
  void input(std::string_view key, bridge_wire::portal::PortalOp op);
  void forget(std::string_view key);
  std::vector<std::pair<std::string, host_wire::portal::Popup>> take_popups(std::string_view prefix);
  std::vector<std::string> take_closed(std::string_view prefix);
  std::vector<std::pair<std::string, std::string>> take_failures(std::string_view prefix);
  std::vector<Image> take_retired();
  void adopt(host_wire::portal::PortalRef portal, std::string target);

  // ---- the hub: the threads of one connection, when the host runs portals
  static void run(const std::shared_ptr<Portals>& portals, sys::ThreadSet& threads, std::shared_ptr<HostClient> client,
                  Alive alive, Wake wake);
  void run_adopts(const HostClient& client);

  // The outcome of one frame request for `key`, as the frames thread
  // applies it; true when the UI should repaint.
  bool apply(const std::string& key, std::expected<host_wire::portal::Frame, std::string> result);

 private:
  struct Entry {
    host_wire::portal::PortalRef portal;
    std::string address;
    std::string url;
    std::string title;
    std::optional<std::string> error;
    Image image;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t tabs = 0;
    std::uint32_t active_tab = 0;
    Instant until;
    std::uint64_t image_hash = 0;
    std::uint32_t max_width = 0;
  };
  struct Wanted {
    std::string key;
    host_wire::portal::PortalRef portal;
    std::string address;
    std::uint32_t max_width = 0;
  };

  // Asks for the wanted frames every 120 ms until the connection ends or
  // the hub's threads are told to stop (`stop_fd`).
  static void frames_loop(std::shared_ptr<Portals> portals, std::shared_ptr<HostClient> client, Alive alive,
                          bool separate_popups, Wake wake, int stop_fd);
  static void input_loop(std::shared_ptr<Portals> portals, std::shared_ptr<sys::Channel<Msg>> messages,
                         std::shared_ptr<HostClient> client, Alive alive, Wake wake);
  std::vector<Wanted> wanted(Instant now);
  void send(Msg message);

  Guarded<std::map<std::string, Entry>> entries_;
  Guarded<std::vector<Image>> retired_;
  Guarded<std::vector<std::pair<std::string, host_wire::portal::Popup>>> popups_;
  Guarded<std::vector<std::string>> closed_;
  Guarded<std::vector<std::pair<std::string, std::string>>> failures_;
  Guarded<std::vector<std::pair<host_wire::portal::PortalRef, std::string>>> adopts_;
  Guarded<std::shared_ptr<sys::Channel<Msg>>> sender_;
};

}  // namespace korvale_desktop::machines::portal_frames
