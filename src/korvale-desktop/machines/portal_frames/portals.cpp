/*
 * Keeps a table of portals, shared under locks between the UI thread and two threads per
 * connection. Painting calls touch, which leases a portal for frames; the frames thread asks the
 * host for each leased portal, and apply merges the answer into the table for shot to copy out.
 * Input and closing travel the other way, through a channel that run replaces for a new
 * connection. The host is called with the table unlocked, so a slow answer does not hold up a
 * paint.
 */
#include "korvale-desktop/machines/portal_frames/portals.h"

#include <algorithm>
#include <system_error>

#include "diag/logging.h"
#include "host_client/host_client.h"
#include "korvale-desktop/machines/portal_frames/picture.h"
#include "platform/sys/thread_set.h"

namespace korvale_desktop::machines::portal_frames {
namespace {

namespace portal = host_wire::portal;
using bridge_wire::portal::PortalOp;
using namespace std::chrono_literals;

constexpr std::string_view kLog = "portal_frames";
// Counted from the end of a pass, not its start: three requests of 50 ms each make a cycle of
// about 270 ms.
constexpr auto kPassPause = 120ms;
// A lease this close to its end gets a repaint, so a portal still on
// screen renews it before frames stop.
constexpr auto kRenewBefore = 700ms;
constexpr auto kInputAliveCheck = 250ms;

template <typename T, typename KeyOf>
std::vector<T> take_prefixed(Guarded<std::vector<T>>& list, std::string_view prefix, KeyOf key_of) {
  std::vector<T> taken;
  // Items outside the prefix stay queued and both halves keep their order: with "w:c:", "w:c:4" is
  // taken and "w:d:1" is left for a later call.
  list.with([&](std::vector<T>& items) {
    std::vector<T> kept;
    for (auto& item : items)
      (std::string_view(key_of(item)).starts_with(prefix) ? taken : kept).push_back(std::move(item));
    items = std::move(kept);
  });
  return taken;
}

// What a failed tab operation or page address failed to do, for its
// message: the user asked for these from the portal's band and is told.
std::optional<std::string_view> told_action(const PortalOp& op) {
  if (std::holds_alternative<PortalOp::Navigate>(op.value)) return "open the page";
  if (std::holds_alternative<PortalOp::TabNew>(op.value)) return "open a tab";
  if (std::holds_alternative<PortalOp::TabSelect>(op.value)) return "show the tab";
  if (std::holds_alternative<PortalOp::TabClose>(op.value)) return "close the tab";
  // Other operations, such as Back, have no message for the user; input_loop only logs their
  // failure.
  return std::nullopt;
}

// Why a portal shows no page: the host's own sentence when it answered one
// (the browser's words within it), else what went wrong on the way.
std::string said(const host_client::ClientError& error) {
  if (const auto& answered = error.host_error()) return answered->words();
  return error.text();
}

// A thread of the connection's set; one the system refuses is skipped.
template <typename Fn>
void start_thread(sys::ThreadSet& threads, std::string name, Fn&& fn) {
  (void)threads.spawn(std::move(name), std::forward<Fn>(fn));
}

}  // namespace

void Portals::touch(const std::string& key, const portal::PortalRef& ref, std::string address,
                    std::uint32_t max_width) {
  const Instant until = std::chrono::steady_clock::now() + kLease;
  entries_.with([&](auto& entries) {
    auto [it, inserted] = entries.try_emplace(key);
    // The reference is fixed by the first touch; later ones renew the lease, width and address but
    // leave it as it is.
    if (inserted) it->second.portal = ref;
    it->second.until = until;
    it->second.max_width = max_width;
    it->second.address = std::move(address);
  });
}

std::optional<Shot> Portals::shot(std::string_view key) {
  return entries_.with([&](auto& entries) -> std::optional<Shot> {
    auto it = entries.find(std::string(key));
    if (it == entries.end()) return std::nullopt;
    // Strings are copied under the lock, while the image is a shared pointer, so its pixels are
    // not. A portal whose lease ran out still yields its last picture.
    const Entry& e = it->second;
    return Shot{e.url, e.title, e.error, e.image, e.width, e.height, e.tabs, e.active_tab};
  });
}

void Portals::input(std::string_view key, PortalOp op) {
  auto found = entries_.with([&](auto& entries) -> std::optional<std::pair<portal::PortalRef, std::string>> {
    auto it = entries.find(std::string(key));
    if (it == entries.end()) return std::nullopt;
    return std::pair{it->second.portal, it->second.address};
  });
  if (!found) return;
  send(msg::Input{std::move(op), std::string(key), std::move(found->first), std::move(found->second)});
}

void Portals::forget(std::string_view key) {
  auto removed = entries_.with([&](auto& entries) -> std::optional<Entry> {
    auto node = entries.extract(std::string(key));
    if (!node) return std::nullopt;
    return std::move(node.mapped());
  });
  if (!removed) return;
  if (removed->image) retired_.with([&](auto& retired) { retired.push_back(std::move(removed->image)); });
  send(msg::Close{std::move(removed->portal)});
}

void Portals::send(Msg message) {
  sender_.with([&](auto& sender) {
    // Before the first connection there is no channel, and the message is dropped rather than kept
    // for later.
    if (sender) (void)sender->send(std::move(message));
  });
}

std::vector<std::pair<std::string, portal::Popup>> Portals::take_popups(std::string_view prefix) {
  return take_prefixed(popups_, prefix, [](const auto& item) -> const std::string& { return item.first; });
}

std::vector<std::string> Portals::take_closed(std::string_view prefix) {
  return take_prefixed(closed_, prefix, [](const std::string& key) -> const std::string& { return key; });
}

std::vector<std::pair<std::string, std::string>> Portals::take_failures(std::string_view prefix) {
  return take_prefixed(failures_, prefix, [](const auto& item) -> const std::string& { return item.first; });
}

std::vector<Image> Portals::take_retired() { return retired_.take(); }

void Portals::adopt(portal::PortalRef ref, std::string target) {
  // Queued for the frames thread, not the input channel, so that the adoption goes out ahead of
  // that thread's next frame request.
  adopts_.with([&](auto& adopts) { adopts.emplace_back(std::move(ref), std::move(target)); });
}

void Portals::run(const std::shared_ptr<Portals>& portals, sys::ThreadSet& threads, std::shared_ptr<HostClient> client,
                  Alive alive, Wake wake) {
  if (!client->has_capability("portals")) return;
  auto messages = std::make_shared<sys::Channel<Msg>>();
  portals->sender_.with([&](auto& sender) {
    if (sender) sender->close();  // the previous connection's input thread ends
    sender = messages;
  });
  start_thread(threads, "korvale-portal-input",
               [portals, messages, client, alive, wake] { input_loop(portals, messages, client, alive, wake); });
  const bool separate_popups = client->has_capability("portal_popups");
  // Emptied before the frames thread starts, so adoptions queued during an earlier connection are
  // not sent over this one.
  portals->adopts_.set({});
  start_thread(threads, "korvale-portal-frames",
               [portals, client, alive, separate_popups, wake, stop = threads.stop_fd()] {
                 frames_loop(portals, client, alive, separate_popups, wake, stop);
               });
}

void Portals::run_adopts(const HostClient& client) {
  for (auto& [ref, target] : adopts_.take()) {
    if (auto adopted = client.portal_adopt(std::move(ref), target); !adopted) {
      diag::warn(kLog, "popup not given its portal", {{"error", adopted.error().text()}});
    }
  }
}

std::vector<Portals::Wanted> Portals::wanted(Instant now) {
  std::vector<Wanted> out;
  entries_.with([&](auto& entries) {
    for (const auto& [key, entry] : entries) {
      // Copied out, since the requests run unlocked. An expired entry is only skipped: it keeps
      // its picture, and the next touch brings it back.
      if (entry.until > now) out.push_back(Wanted{key, entry.portal, entry.address, entry.max_width});
    }
  });
  return out;
}

void Portals::frames_loop(std::shared_ptr<Portals> portals, std::shared_ptr<HostClient> client, Alive alive,
                          bool separate_popups, Wake wake, int stop_fd) {
  while (alive()) {
    portals->run_adopts(*client);
    for (auto& want : portals->wanted(std::chrono::steady_clock::now())) {
      // Repeated before each request, so an adoption made during a long pass need not wait for the
      // next one.
      portals->run_adopts(*client);
      auto frame =
          client->portal_frame(portal::FrameRequest{want.portal, want.address, true, want.max_width, separate_popups});
      if (!frame && frame.error().kind() == host_client::ClientError::Kind::Closed) return;
      std::expected<portal::Frame, std::string> result =
          frame ? std::expected<portal::Frame, std::string>(std::move(*frame)) : std::unexpected(said(frame.error()));
      if (portals->apply(want.key, std::move(result))) wake();
    }
    // The hub stopping ends the pause at once.
    if (sys::stop_within(stop_fd, kPassPause)) return;
  }
}

bool Portals::apply(const std::string& key, std::expected<portal::Frame, std::string> result) {
  // The picture is decoded before the table is locked, so the UI never
  // waits for a decode.
  Image decoded;
  std::uint64_t hash = 0;
  if (result && result->jpeg_base64) {
    hash = std::hash<std::string_view>{}(*result->jpeg_base64);
    const bool held = entries_.with([&](auto& entries) {
      auto it = entries.find(key);
      // A missing entry counts as held too, which spares decoding a picture that has nowhere to
      // go. Sameness is judged by the hash of the base64 text.
      return it == entries.end() || (it->second.image && it->second.image_hash == hash);
    });
    if (!held) decoded = decode_picture(*result->jpeg_base64);
  }

  // Looked up afresh, since the first lock was released for the decode. From here the table stays
  // locked while popups_, closed_ or retired_ is locked inside it; taking them in the opposite
  // order elsewhere could deadlock.
  auto entries = entries_.lock();
  auto it = entries->find(key);
  if (it == entries->end()) return false;  // forgotten while its request was out
  Entry& entry = it->second;
  bool changed = false;
  if (!result) {
    // Only a new text counts as a change: "timed out" twice in a row counts once.
    if (entry.error != result.error()) changed = true;
    entry.error = std::move(result.error());
  } else {
    portal::Frame& frame = *result;
    if (entry.error) {
      entry.error.reset();
      changed = true;
    }
    if (!frame.popups.empty()) {
      popups_.with([&](auto& popups) {
        for (auto& popup : frame.popups) popups.emplace_back(key, std::move(popup));
      });
      changed = true;
    }
    if (frame.closed) {
      closed_.with([&](auto& closed) {
        // One entry per key until the UI takes it, however many frames repeat the closing.
        if (std::find(closed.begin(), closed.end(), key) != closed.end()) return;
        closed.push_back(key);
        changed = true;
      });
    }
    if (frame.jpeg_base64) {
      // No decoded picture means that the same one came again or the text did not decode; either
      // way the old image stays.
      if (decoded && !(entry.image && entry.image_hash == hash)) {
        Image previous = std::exchange(entry.image, std::move(decoded));
        entry.image_hash = hash;
        // Dropping it here could free the last reference on the frames thread.
        if (previous) retired_.with([&](auto& retired) { retired.push_back(std::move(previous)); });
        changed = true;
      }
      if (entry.url != frame.url || entry.title != frame.title) changed = true;
      entry.url = std::move(frame.url);
      entry.title = std::move(frame.title);
      entry.width = frame.width;
      entry.height = frame.height;
    }
    const auto tabs = static_cast<std::uint32_t>(frame.tabs.size());
    if (entry.tabs != tabs || entry.active_tab != frame.active_tab) changed = true;
    entry.tabs = tabs;
    entry.active_tab = frame.active_tab;
  }
  // With a lease of 1500 ms, an answer applied more than 800 ms after the last touch asks for a
  // repaint even if nothing changed; that paint can touch the portal again and renew the lease.
  return changed || entry.until < std::chrono::steady_clock::now() + kRenewBefore;
}

void Portals::input_loop(std::shared_ptr<Portals> portals, std::shared_ptr<sys::Channel<Msg>> messages,
                         std::shared_ptr<HostClient> client, Alive alive, Wake wake) {
  for (;;) {
    sys::RecvStatus status = sys::RecvStatus::Timeout;
    auto message = messages->recv_for(kInputAliveCheck, &status);
    if (status == sys::RecvStatus::Closed) return;
    // Checked after the wait, so a message received once the connection is dead is discarded, not
    // sent.
    if (!alive()) return;
    if (!message) continue;
    if (auto* close = std::get_if<msg::Close>(&*message)) {
      (void)client->portal_close(std::move(close->portal));
      continue;
    }
    auto& in = std::get<msg::Input>(*message);
    // Read before op is moved into the request below; the words are literals and stay valid.
    const auto action = told_action(in.op);
    auto replied = client->portal_input(std::move(in.portal), in.address, std::move(in.op));
    if (replied) continue;
    const std::string text = said(replied.error());
    diag::debug(kLog, "portal input not applied", {{"error", replied.error().text()}});
    if (action) {
      // The user gets the host's own sentence after the action, as in "could not close the tab: no
      // such tab"; the log keeps the plain error text.
      portals->failures_.with(
          [&](auto& failures) { failures.emplace_back(in.key, "could not " + std::string(*action) + ": " + text); });
      wake();
    }
  }
}

}  // namespace korvale_desktop::machines::portal_frames
