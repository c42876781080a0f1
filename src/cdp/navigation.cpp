/*
 * Moves a page to an address, through its history or back to a fresh load, and reads or sets its
 * viewport, user agent and drawn pointer. The moves share the queue events_: events left from
 * earlier loads are dropped, the command is sent, and only then is the matching event awaited.
 * Dropping after the send could discard the very event being waited for. Opening and reloading
 * wait for the load event, while a history move accepts several events and confirms the result by
 * the history index. Values from the page come back as text through evaluate().
 */
#include <algorithm>
#include <limits>
#include <thread>

#include <fmt/core.h>

#include "cdp/message.h"
#include "cdp/page.h"

namespace cdp {

namespace {

using message::member;
using message::text_member;

constexpr std::string_view kLoadEvent = "Page.loadEventFired";

// An event whose method is missing or not a string gives an empty optional, which equals no name,
// so it is never a load.
bool is_load(const json::Tree& event) { return text_member(event, "method") == kLoadEvent; }

// Whether the event ends a history navigation of the main frame.
bool is_navigation(const json::Tree& event, const json::Tree& main_frame) {
  const auto method = text_member(event, "method");
  if (method != kLoadEvent && method != "Page.frameStoppedLoading" && method != "Page.navigatedWithinDocument") {
    return false;
  }
  // With the main frame unknown, the method alone decides. Otherwise an event naming another frame
  // is ignored, and one that names no frame counts for the main frame.
  if (main_frame.is_null()) return true;
  const json::Tree* params = member(event, "params");
  const json::Tree* frame = params == nullptr ? nullptr : member(*params, "frameId");
  return frame == nullptr || frame->is_null() || *frame == main_frame;
}

// Gives nothing for a missing value, a fraction or a number beyond the signed range. The unsigned
// case is tested first because 18446744073709551615, say, would turn into a wrong signed value if
// it were converted unchecked.
std::optional<std::int64_t> integer(const json::Tree* value) {
  if (value == nullptr || !value->is_number_integer()) return std::nullopt;
  if (value->is_number_unsigned()) {
    const auto u = value->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  return value->get<std::int64_t>();
}

std::optional<std::int64_t> current_index(const json::Tree& history) {
  return integer(member(history, "currentIndex"));
}

// Puts the agent's pointer at __X__, __Y__; answers "new" or "moved".
constexpr std::string_view kCursorScript = R"js((() => {
  const id = "__korvale_agent_cursor";
  let cursor = document.getElementById(id);
  const created = !cursor;
  if (created) {
    cursor = document.createElement("div");
    cursor.id = id;
    cursor.setAttribute("aria-hidden", "true");
    const s = cursor.style;
    s.position = "fixed"; s.left = "0px"; s.top = "0px";
    s.width = "32px"; s.height = "32px"; s.zIndex = "2147483647";
    s.pointerEvents = "none"; s.margin = "0"; s.padding = "0";
    s.transition = "left 120ms ease-out, top 120ms ease-out, opacity 400ms";
    s.filter = "drop-shadow(0 1px 2px rgba(0, 0, 0, 0.45))";
    const ns = "http://www.w3.org/2000/svg";
    const svg = document.createElementNS(ns, "svg");
    svg.setAttribute("width", "32"); svg.setAttribute("height", "32");
    svg.setAttribute("viewBox", "0 0 22 22");
    const path = document.createElementNS(ns, "path");
    path.setAttribute("d", "M2 2 L2 18 L7 13.5 L10.5 20.5 L13 19.3 L9.6 12.4 L16 12.4 Z");
    path.setAttribute("fill", "#a855f7");
    path.setAttribute("stroke", "#ffffff");
    path.setAttribute("stroke-width", "1.5");
    svg.appendChild(path);
    cursor.appendChild(svg);
    (document.body || document.documentElement).appendChild(cursor);
  }
  cursor.style.opacity = "1";
  cursor.style.left = "__X__px";
  cursor.style.top = "__Y__px";
  clearTimeout(window.__korvaleCursorFade);
  window.__korvaleCursorFade = setTimeout(() => { cursor.style.opacity = "0"; }, 4000);
  return created ? "new" : "moved";
})())js";

// Searching resumes after the inserted text, so a replacement that contains the placeholder is not
// replaced again. The placeholder must not be empty, since an empty one is found at every position
// and the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

// The body stands here and not in the header, so only this source file can use it with a new
// predicate.
template <typename Pick>
void Page::drop_events(Pick pick) {
  std::erase_if(events_, pick);
}

// Rewords a Timeout only. A reply wait of 30000 ms reads as "30 s" and one of 1500 ms as "1.5 s";
// every other error passes through unchanged.
CdpError Page::unloaded(CdpError error) const {
  if (error.kind != CdpError::Kind::Timeout) return error;
  const auto wait = std::chrono::duration<double>(waits_.reply).count();
  return CdpError::unloaded(fmt::format("the page did not finish loading within {:g} s", wait));
}

Result<Location> Page::navigate(const std::string& address) {
  // Both tries go through here, so the second also starts by dropping load events, including those
  // of the navigation that aborted the first.
  const auto open = [&]() -> Result<json::Tree> {
    drop_events(is_load);
    json::Tree params = json::Tree::object();
    params["url"] = address;
    return call("Page.navigate", std::move(params));
  };
  // The browser answers a navigation once the page's answer has begun: an
  // address that never answers runs out here.
  auto result = open();
  if (!result) return std::unexpected(unloaded(result.error()));
  // A navigation the page itself started a moment before aborts ours; one
  // more try after it has settled.
  if (text_member(*result, "errorText") == "net::ERR_ABORTED") {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    result = open();
    if (!result) return std::unexpected(unloaded(result.error()));
  }
  // Reached with the last answer: a second abort is reported here like any other failure, without
  // waiting for a load that would not come.
  if (auto error = text_member(*result, "errorText")) {
    return std::unexpected(CdpError::protocol(fmt::format("could not open {}: {}", address, *error)));
  }
  if (auto loaded = wait_event(kLoadEvent); !loaded) return std::unexpected(unloaded(loaded.error()));
  return location();
}

Result<void> Page::reload() {
  drop_events(is_load);
  if (auto sent = call("Page.reload"); !sent) return std::unexpected(unloaded(sent.error()));
  if (auto loaded = wait_event(kLoadEvent); !loaded) return std::unexpected(unloaded(loaded.error()));
  return {};
}

// An outer error means that a command or wait failed; an empty optional means there is no entry at
// that offset, and in that case the page has not been asked to move.
Result<std::optional<Location>> Page::go(std::int64_t offset) {
  auto history = call("Page.getNavigationHistory");
  if (!history) return std::unexpected(history.error());
  std::int64_t target = 0;
  // With currentIndex 2 of 3 entries, offset -1 gives target 1, while offset 5 gives 7 and no
  // entry. A missing index counts as 0, and a sum that overflows is treated as outside the
  // history.
  if (__builtin_add_overflow(current_index(*history).value_or(0), offset, &target)) return std::nullopt;
  const json::Tree* entries = member(*history, "entries");
  if (entries == nullptr || !entries->is_array() || target < 0 ||
      static_cast<std::uint64_t>(target) >= entries->size()) {
    return std::nullopt;
  }
  const json::Tree entry = (*entries)[static_cast<std::size_t>(target)];

  auto tree = call("Page.getFrameTree");
  if (!tree) return std::unexpected(tree.error());
  // Stays null when the frame tree lacks an id, which makes is_navigation() accept events of any
  // frame.
  json::Tree main_frame(nullptr);
  if (const json::Tree* frame_tree = member(*tree, "frameTree")) {
    if (const json::Tree* frame = member(*frame_tree, "frame")) {
      if (const json::Tree* id = member(*frame, "id")) main_frame = *id;
    }
  }
  const auto navigation = [&main_frame](const json::Tree& event) { return is_navigation(event, main_frame); };
  drop_events(navigation);

  json::Tree params = json::Tree::object();
  const json::Tree* entry_id = member(entry, "id");
  params["entryId"] = entry_id == nullptr ? json::Tree(nullptr) : *entry_id;
  if (auto sent = call("Page.navigateToHistoryEntry", std::move(params)); !sent) return std::unexpected(sent.error());

  const auto deadline = std::chrono::steady_clock::now() + waits_.reply;
  for (;;) {
    if (std::chrono::steady_clock::now() > deadline) {
      return std::unexpected(CdpError::timeout("Page.navigateToHistoryEntry"));
    }
    auto found = std::ranges::find_if(events_, navigation);
    if (found != events_.end()) {
      // Taken out before the index is checked, so that if the history is not yet at the target,
      // the next pass looks at a later event instead of finding this one again.
      events_.erase(found);
      auto now = call("Page.getNavigationHistory");
      if (!now) return std::unexpected(now.error());
      // An event alone does not prove that this move has finished, as it may belong to another
      // navigation. An unreadable index is an empty optional and never equals the target.
      if (current_index(*now) == target) {
        auto where = location();
        if (!where) return std::unexpected(where.error());
        return std::optional<Location>(std::move(*where));
      }
      continue;
    }
    if (auto got = read(); !got) return std::unexpected(got.error());
  }
}

Result<Location> Page::location() {
  auto url = evaluate("location.href");
  if (!url) return std::unexpected(url.error());
  auto title = evaluate("document.title");
  if (!title) return std::unexpected(title.error());
  return Location{std::move(*url), std::move(*title)};
}

Result<std::pair<std::uint32_t, std::uint32_t>> Page::viewport() {
  auto text = evaluate("[innerWidth, innerHeight]");
  if (!text) return std::unexpected(text.error());
  // The expression arrives as compact JSON such as [1280,800] and is parsed again. Text that does
  // not parse becomes null, so both sides are then 0, as is a single side that is missing,
  // negative or fractional.
  const json::Tree value = json::parse_tree(*text).value_or(json::Tree(nullptr));
  const auto side = [&value](std::size_t at) -> std::uint32_t {
    if (!value.is_array() || at >= value.size()) return 0;
    const json::Tree& item = value[at];
    if (!item.is_number_unsigned()) return 0;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(item.get<std::uint64_t>(), 4294967295u));
  };
  return std::pair{side(0), side(1)};
}

Result<void> Page::resize(std::uint32_t width, std::uint32_t height) {
  json::Tree params = json::Tree::object();
  params["width"] = width;
  params["height"] = height;
  // One device pixel per CSS pixel, whatever the screen's own scale.
  params["deviceScaleFactor"] = 1;
  params["mobile"] = false;
  if (auto sent = call("Emulation.setDeviceMetricsOverride", std::move(params)); !sent) {
    return std::unexpected(sent.error());
  }
  return {};
}

Result<void> Page::set_user_agent(const std::optional<std::string>& user_agent) {
  json::Tree params = json::Tree::object();
  params["userAgent"] = user_agent.value_or("");
  if (auto sent = call("Emulation.setUserAgentOverride", std::move(params)); !sent) {
    return std::unexpected(sent.error());
  }
  // The page is fetched again so that it sees the new user agent.
  return reload();
}

Result<void> Page::show_cursor(double x, double y) {
  std::string script(kCursorScript);
  // One decimal in a fixed format, so the script gets a plain number such as 120.0 and never an
  // exponent, which {:g} could produce.
  replace_all(script, "__X__", fmt::format("{:.1f}", x));
  replace_all(script, "__Y__", fmt::format("{:.1f}", y));
  auto answer = evaluate(script);
  if (!answer) return std::unexpected(answer.error());
  // A little longer than the pointer's slide, so a click lands after it.
  if (answer->find("moved") != std::string::npos) std::this_thread::sleep_for(std::chrono::milliseconds(130));
  return {};
}

}  // namespace cdp
