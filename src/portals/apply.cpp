// The page operations: one row per operation, from the portal operation to
// the DevTools page calls and the reply.
#include <fmt/core.h>

#include "bridge_wire/limits.h"
#include "portals/hub_state.h"

namespace portals {

namespace {

using Op = bridge_wire::portal::PortalOp;
using bridge_wire::portal::ScrollDirection;

PortalError converted(const cdp::CdpError& error) { return PortalError::from(error); }

// An absent selector stays absent, leaving the page call to deal with having no target.
std::optional<cdp::Target> target_of(const std::optional<bridge_wire::portal::PortalSelector>& selector) {
  if (!selector) return std::nullopt;
  return target(*selector);
}

// Runs one page call whose value does not matter: Done, or its failure.
template <typename Call>
Outcome done(Call&& call) {
  // The call runs here, before done returns, so the lambdas in apply may capture their locals by
  // reference.
  auto result = call();
  if (!result) return std::unexpected(converted(result.error()));
  return Reply::Done{};
}

// Text read from the page is bounded before it leaves the hub.
Outcome page_text(const cdp::Result<std::string>& result) {
  if (!result) return std::unexpected(converted(result.error()));
  return Reply::Text{cap(*result)};
}

Outcome navigated(const cdp::Result<cdp::Location>& result) {
  if (!result) return std::unexpected(converted(result.error()));
  return Reply::Navigated{result->url, result->title};
}

// Two failures are kept apart: the call itself failing, which is converted, and a call that
// succeeds with an empty value, which means there was no page at that offset and gives the
// caller's refusal.
Outcome history(cdp::Page& page, std::int64_t offset, std::string_view refusal) {
  auto went = page.go(offset);
  if (!went) return std::unexpected(converted(went.error()));
  if (!*went) return std::unexpected(PortalError::invalid(std::string(refusal)));
  return Reply::Navigated{(*went)->url, (*went)->title};
}

// Asks the page four things in turn. The first failure ends it with that error, so a reply never
// holds part of the facts.
Outcome info(cdp::Page& page) {
  auto url = page.evaluate("location.href");
  if (!url) return std::unexpected(converted(url.error()));
  auto title = page.evaluate("document.title");
  if (!title) return std::unexpected(converted(title.error()));
  auto size = page.viewport();
  if (!size) return std::unexpected(converted(size.error()));
  auto agent = page.evaluate("navigator.userAgent");
  if (!agent) return std::unexpected(converted(agent.error()));
  // The page chooses its address and title: bounded like any page text.
  return Reply::Text{cap(fmt::format("url: {}\ntitle: {}\nviewport: {}x{}\nuser agent: {}", *url, *title, size->first,
                                     size->second, *agent))};
}

Outcome logs(cdp::Page& page) {
  auto lines = page.take_console();
  if (!lines) return std::unexpected(converted(lines.error()));
  if (lines->empty()) return Reply::Text{"(no console output)"};
  std::string joined;
  for (const std::string& line : *lines) {
    if (!joined.empty()) joined += '\n';
    joined += line;
    // Strictly more than the cap: cap() adds its mark only to text over the limit, so stopping at
    // exactly kCapBytes would pass shortened output off as complete.
    if (joined.size() > kCapBytes) break;  // the rest would be cut anyway
  }
  return Reply::Text{cap(std::move(joined))};
}

std::pair<double, double> offsets(ScrollDirection direction, std::uint32_t pixels) {
  // Made a double before it is negated: negating the unsigned value would wrap, turning 100 into
  // 4294967196 rather than -100.
  const double amount = pixels;
  switch (direction) {
    case ScrollDirection::Up:
      return {0, -amount};
    case ScrollDirection::Down:
      return {0, amount};
    case ScrollDirection::Left:
      return {-amount, 0};
    case ScrollDirection::Right:
      return {amount, 0};
  }
  // Reached only by a value outside the four directions, which scrolls down.
  return {0, amount};
}

// Both bounds are themselves allowed.
bool side_ok(std::uint32_t side) {
  return side >= bridge_wire::limits::kPortalSideMin && side <= bridge_wire::limits::kPortalSideMax;
}

}  // namespace

// Tests the operation against one alternative after another; the matching row returns, either a
// reply or a PortalError. Page failures go through converted, while refusals decided here are
// built as PortalErrors directly. An operation without a row falls through to the refusal at the
// end, so a new one needs its row above that.
Outcome PortalHub::State::apply(cdp::Page& page, const Op& op) {
  if (const auto* o = op.get_if<Op::Navigate>()) {
    auto address = normalize_url(o->url);
    // A refused address returns before the page is touched, so the page stays where it was.
    if (!address) return std::unexpected(address.error());
    return navigated(page.navigate(*address));
  }
  if (op.get_if<Op::Back>()) return history(page, -1, "there is no page to go back to");
  if (op.get_if<Op::Forward>()) return history(page, 1, "there is no page to go forward to");
  if (op.get_if<Op::Reload>()) {
    // A successful reload is not the reply yet: the address and title are asked for afterwards, so
    // the caller gets the same Navigated reply as from a navigation.
    if (auto reloaded = page.reload(); !reloaded) return std::unexpected(converted(reloaded.error()));
    return navigated(page.location());
  }
  if (op.get_if<Op::Info>()) return info(page);
  if (op.get_if<Op::Screenshot>()) {
    auto png = page.screenshot();
    // Must come before the general failure test below, which would otherwise take the timeout too
    // and lose the hint about navigation.
    if (!png && png.error().kind == cdp::CdpError::Kind::Timeout)
      return std::unexpected(PortalError::failed("screenshot timed out; the page may be mid-navigation"));
    if (!png) return std::unexpected(converted(png.error()));
    return Reply::Screenshot{std::move(*png)};
  }
  if (op.get_if<Op::Snapshot>()) return page_text(page.snapshot());
  if (const auto* o = op.get_if<Op::Click>()) return done([&] { return page.click(target(o->target)); });
  if (const auto* o = op.get_if<Op::Fill>()) return done([&] { return page.fill(target(o->target), o->value); });
  if (const auto* o = op.get_if<Op::Type>()) {
    // Focus comes first, and its failure ends the operation, so the text is not typed into some
    // other element. Without a target no focus call is made and the text is typed straight away.
    if (o->target) {
      if (auto focused = page.focus(target(*o->target)); !focused) return std::unexpected(converted(focused.error()));
    }
    return done([&] { return page.type_text(o->text); });
  }
  if (const auto* o = op.get_if<Op::SelectAll>()) return done([&] { return page.select_all(target_of(o->target)); });
  if (const auto* o = op.get_if<Op::Clear>()) return done([&] { return page.clear(target_of(o->target)); });
  if (const auto* o = op.get_if<Op::Hover>()) return done([&] { return page.hover(target(o->target)); });
  if (const auto* o = op.get_if<Op::Focus>()) return done([&] { return page.focus(target(o->target)); });
  if (const auto* o = op.get_if<Op::Select>()) {
    auto label = page.select(target(o->target), o->option);
    if (!label) return std::unexpected(converted(label.error()));
    // The label comes from the page, so the reply is bounded like other page text.
    return Reply::Text{cap(fmt::format("selected \"{}\"", *label))};
  }
  if (const auto* o = op.get_if<Op::Check>()) return done([&] { return page.check(target(o->target), o->on); });
  if (const auto* o = op.get_if<Op::Scroll>()) {
    // Up by 300 pixels gives dx 0 and dy -300; Right by 300 gives dx 300 and dy 0.
    const auto [dx, dy] = offsets(o->direction, o->pixels);
    return done([&] { return page.scroll(target_of(o->target), dx, dy); });
  }
  if (const auto* o = op.get_if<Op::ScrollIntoView>()) return done([&] { return page.centre(target(o->target)); });
  if (const auto* o = op.get_if<Op::Text>()) return page_text(page.text(target(o->target)));
  if (op.get_if<Op::Html>()) return page_text(page.html());
  if (const auto* o = op.get_if<Op::Evaluate>()) return page_text(page.evaluate(o->expression));
  if (op.get_if<Op::LogsStart>()) {
    // Gives no result that is looked at here, so the reply is Done without a failure path.
    page.start_console();
    return Reply::Done{};
  }
  if (op.get_if<Op::Logs>()) return logs(page);
  if (const auto* o = op.get_if<Op::Resize>()) {
    // Both sides are checked before the page call, so one bad side refuses the whole resize and
    // leaves the page's size alone.
    if (!side_ok(o->width) || !side_ok(o->height))
      return std::unexpected(PortalError::invalid("a portal is 100\u20138192 pixels on each side"));
    if (auto sized = page.resize(o->width, o->height); !sized) return std::unexpected(converted(sized.error()));
    // Repeats the size asked for; it is not read back from the page.
    return Reply::Viewport{o->width, o->height};
  }
  if (const auto* o = op.get_if<Op::Ua>()) {
    // The agent string is settled before the page is called. A failure here goes back as it is,
    // without converted, which is for DevTools errors.
    auto agent = user_agent(o->preset.value_or(""), major_version());
    if (!agent) return std::unexpected(std::move(agent.error()));
    return done([&] { return page.set_user_agent(*agent); });
  }
  if (const auto* o = op.get_if<Op::Key>()) {
    const auto& m = o->key.modifiers;
    // The modifiers are filled by position: alt, control, meta, shift. The order must match the
    // fields of cdp::Modifiers, since swapped flags would still compile.
    return done([&] { return page.press_key(o->key.key, cdp::Modifiers{m.alt, m.control, m.meta, m.shift}); });
  }
  // Names the operation, so the caller can tell which one has no row here.
  return std::unexpected(PortalError::invalid(fmt::format("{} is not available on a browser portal", op.name())));
}

}  // namespace portals
