#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "cdp/error.h"
#include "cdp/keys.h"
#include "cdp/target.h"
#include "platform/json/tree.h"

// One DevTools session on the browser's connection: an attached page, or
// the browser itself. Blocking, on the caller's thread; its owner uses it
// from one thread at a time, while other pages of the same browser go on
// on theirs. Every command and event wait is bounded.
namespace cdp {

class Connection;

// How long the client waits for one command's reply or one event (Timeout
// "{method} timed out"), and for a page to load ("the page did not finish
// loading within …"). Tests shorten it; the product keeps the default.
struct Waits {
  std::chrono::milliseconds reply{30'000};
};

// A page's address and title.
struct Location {
  std::string url;
  std::string title;
  friend bool operator==(const Location&, const Location&) = default;
};

// One captured frame of a page's visible area: the image is at most the
// asked width wide; `width` and `height` are the viewport's CSS size.
struct Frame {
  std::string jpeg_base64;
  std::string url;
  std::string title;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct Point {
  double x = 0;
  double y = 0;
};

class Page {
 public:
  static constexpr size_t kMaxEvents = 200;
  static constexpr size_t kMaxConsole = 1000;
  static constexpr std::chrono::seconds kWait{30};

  // ---- the connection
  // The session on the connection ("" for the browser's own), with no
  // protocol domain enabled. A message larger than message::kMaxIncoming
  // is a Protocol error. Dropping a page's session detaches it.
  static Page over(std::shared_ptr<Connection> connection, std::string session, Waits waits = {});
  // over(), then "Page.enable" and "Runtime.enable".
  static Result<Page> enabled(std::shared_ptr<Connection> connection, std::string session, Waits waits = {});

  Page(Page&&) noexcept;
  Page& operator=(Page&&) noexcept;
  ~Page();

  // Sends one command and gives the reply's `result` (null when absent).
  Result<json::Tree> call(std::string_view method, json::Tree params = json::Tree::object());
  // Reads and handles one incoming message: the reply, or nothing for an
  // event; Timeout when none came within the reply wait.
  Result<std::optional<json::Tree>> read();
  // The events queued so far, oldest first (at most kMaxEvents).
  const std::deque<json::Tree>& events() const { return events_; }
  // The value of a JavaScript expression as text.
  Result<std::string> evaluate(std::string_view expression);
  void log(std::string line);
  // Console lines since the previous call; the first call turns capture on.
  Result<std::deque<std::string>> take_console();
  void start_console();
  // The first queued event of the method, pumping until one arrives.
  Result<json::Tree> wait_event(std::string_view method);

  // ---- navigation, history and viewport
  Result<Location> navigate(const std::string& address);
  Result<void> reload();
  // Nothing when there is no such history entry.
  Result<std::optional<Location>> go(std::int64_t offset);
  Result<Location> location();
  Result<std::pair<std::uint32_t, std::uint32_t>> viewport();
  Result<void> resize(std::uint32_t width, std::uint32_t height);
  Result<void> set_user_agent(const std::optional<std::string>& user_agent);
  Result<void> show_cursor(double x, double y);

  // ---- snapshot and element targeting
  Result<std::string> snapshot();
  Result<std::string> on_element(const Target& target, std::string_view function);

  // ---- element actions and pointer input
  Result<Point> centre(const Target& target);
  Result<void> mouse(std::string_view type, double x, double y);
  Result<void> click(const Target& target);
  Result<void> hover(const Target& target);
  Result<void> focus(const Target& target);
  Result<std::string> text(const Target& target);
  Result<std::string> html();
  Result<bool> checked(const Target& target);
  Result<void> check(const Target& target, bool wanted);
  Result<void> select_all(const std::optional<Target>& target);
  Result<void> clear(const std::optional<Target>& target);
  Result<void> fill(const Target& target, std::string_view text);
  Result<std::string> select(const Target& target, std::string_view option);
  Result<void> scroll(const std::optional<Target>& target, double dx, double dy);

  // ---- keyboard
  Result<void> press_key(std::string_view name, Modifiers modifiers);
  Result<void> type_text(std::string_view text);

  // ---- screenshots and frames
  // "png" or "jpeg"; the base64 image.
  Result<std::string> capture(std::string_view format, std::optional<std::uint8_t> quality);
  Result<std::string> screenshot();
  Result<Frame> frame(std::uint8_t quality, std::uint32_t max_width);

 private:
  Page(std::shared_ptr<Connection> connection, std::string session, Waits waits);
  Result<void> send(std::string_view method, const json::Tree& params, std::uint64_t id);
  // One incoming message by the deadline (read() with its own bound).
  Result<std::optional<json::Tree>> read_until(std::chrono::steady_clock::time_point deadline);
  // A wait for a page's load that ran out says so; other failures as they are.
  CdpError unloaded(CdpError error) const;
  // Drops every queued event the predicate picks (navigation.cpp).
  template <typename Pick>
  void drop_events(Pick pick);
  Waits waits_;

  std::shared_ptr<Connection> connection_;
  std::string session_;
  std::deque<json::Tree> events_;
  std::optional<std::deque<std::string>> console_;
  std::uint64_t next_id_ = 0;
};

}  // namespace cdp
