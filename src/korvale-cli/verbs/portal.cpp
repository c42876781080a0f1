/*
 * Turns the words of `korvale portal` into bridge requests and the replies into text for the
 * terminal. run handles devices, create and close itself; for any other first word it takes the
 * second as the portal and has op build the operation from the rest. Words are parsed before a
 * request is sent, so a mistyped command never reaches the bridge. Replies pass through
 * portal_answer, which words refusals, and those of operations go on to render, which prints them
 * or saves a screenshot to a file.
 */
#include "korvale-cli/verbs/portal.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include <fmt/format.h>

#include "korvale-cli/verbs/verbs.h"
#include "platform/errors/try.h"
#include "platform/sys/error.h"
#include "platform/sys/fd.h"

namespace korvale_cli::portal {
namespace {

using bridge_wire::WireCommand;
using bridge_wire::WireResponse;
using bridge_wire::portal::PortalKey;
using bridge_wire::portal::PortalOp;
using bridge_wire::portal::PortalSelector;
using Op = std::expected<PortalOp, std::string>;

constexpr std::string_view kUsage =
    "usage: korvale portal devices | create <url> [--name <name>] [--size WxH] [--simulator <id>] | close <portal> | "
    "<verb> <portal> [args...]";

// Numbers the screenshots of this process so that their file names differ. It is raised even when
// the save then fails.
std::atomic<uint32_t> screenshots_saved{0};

std::string usage_text() { return std::string(kUsage); }

// Gives the single word a verb needs; none or several are refused with a usage line that shows
// `name` as the placeholder.
std::expected<std::string, std::string> one(args::Words rest, std::string_view name) {
  if (rest.size() != 1) return std::unexpected(fmt::format("usage: korvale portal \u2026 <portal> <{}>", name));
  return rest[0];
}

// No word is a valid answer here and gives an empty optional; a word that does not parse as a
// selector is an error.
std::expected<std::optional<PortalSelector>, std::string> optional_selector(args::Words rest) {
  if (rest.empty()) return std::optional<PortalSelector>();
  if (rest.size() > 1) return std::unexpected(usage_text());
  auto target = TRY(PortalSelector::parse(rest[0]));
  return std::optional<PortalSelector>(std::move(target));
}

// An unsigned 32-bit decimal with an optional "+".
std::optional<uint32_t> u32(std::string_view s) {
  const auto value = args::whole(s, UINT32_MAX);
  if (!value) return std::nullopt;
  return static_cast<uint32_t>(*value);
}

// People count tabs from 1 and the operation counts from 0, so "3" becomes 2. Zero is refused
// before the subtraction, which would otherwise wrap round to 4294967295.
std::expected<uint32_t, std::string> tab_index(args::Words rest) {
  auto word = TRY(one(rest, "tab number"));
  const auto n = u32(word);
  if (!n || *n == 0) return std::unexpected(std::string("tabs are numbered from 1"));
  return *n - 1;
}

// A verb of one target word.
template <typename K>
Op targeted(args::Words rest) {
  auto word = TRY(one(rest, "selector"));
  auto target = TRY(PortalSelector::parse(word));
  return PortalOp(K{std::move(target)});
}

// A verb of a target and a text made of the other words.
template <typename K>
Op target_and_text(args::Words rest) {
  // Needs at least one word after the target, so a fill without text is refused; clear is the verb
  // for emptying a field.
  if (rest.size() < 2) return std::unexpected(usage_text());
  auto target = TRY(PortalSelector::parse(rest[0]));
  return PortalOp(K{std::move(target), args::join(rest.subspan(1))});
}

Op check(args::Words rest, bool on) {
  auto word = TRY(one(rest, "selector"));
  auto target = TRY(PortalSelector::parse(word));
  return PortalOp(PortalOp::Check{std::move(target), on});
}

// Words are direction, pixels, target, the last two optional. Because they go by position, a
// target can only follow a pixel count: `down 200 <selector>` works, while `down <selector>` is
// refused since the second word must be a number.
Op scroll(args::Words rest) {
  using bridge_wire::portal::ScrollDirection;
  if (rest.empty()) return std::unexpected(usage_text());
  std::optional<ScrollDirection> direction;
  if (rest[0] == "up") direction = ScrollDirection::Up;
  if (rest[0] == "down") direction = ScrollDirection::Down;
  if (rest[0] == "left") direction = ScrollDirection::Left;
  if (rest[0] == "right") direction = ScrollDirection::Right;
  if (!direction) return std::unexpected(std::string("scroll direction must be up, down, left or right"));
  if (rest.size() > 3) return std::unexpected(usage_text());
  // 600 pixels and no target hold unless the words say otherwise, so a plain `down` scrolls by
  // 600.
  PortalOp::Scroll out{*direction, 600, std::nullopt};
  if (rest.size() >= 2) {
    const auto pixels = u32(rest[1]);
    if (!pixels) return std::unexpected(std::string("scroll pixels must be a number"));
    out.pixels = *pixels;
  }
  if (rest.size() == 3) {
    auto target = TRY(PortalSelector::parse(rest[2]));
    out.target = std::move(target);
  }
  return PortalOp(std::move(out));
}

Op device_app(args::Words rest, bool launch) {
  auto app = TRY(one(rest, "app"));
  if (launch) return PortalOp(PortalOp::Launch{app});
  return PortalOp(PortalOp::Terminate{app});
}

}  // namespace

// Maps a verb and the words after the portal to one operation, without talking to the bridge. The
// verbs are tried in turn, and aliases such as open and evaluate share a branch with the name they
// stand for.
Op op(std::string_view verb, args::Words rest) {
  if (verb == "navigate" || verb == "open") {
    auto url = TRY(one(rest, "url"));
    return PortalOp(PortalOp::Navigate{url});
  }
  if (verb == "back") return PortalOp(PortalOp::Back{});
  if (verb == "forward") return PortalOp(PortalOp::Forward{});
  if (verb == "reload") return PortalOp(PortalOp::Reload{});
  if (verb == "tabs") return PortalOp(PortalOp::Tabs{});
  if (verb == "tab-new") {
    if (rest.size() > 1) return std::unexpected(usage_text());
    // Without a URL the operation carries no value, which leaves the choice of page to the other
    // side.
    return PortalOp(PortalOp::TabNew{rest.empty() ? std::nullopt : std::optional<std::string>(rest[0])});
  }
  if (verb == "tab" || verb == "tab-close") {
    auto index = TRY(tab_index(rest));
    if (verb == "tab") return PortalOp(PortalOp::TabSelect{index});
    return PortalOp(PortalOp::TabClose{index});
  }
  if (verb == "info") return PortalOp(PortalOp::Info{});
  if (verb == "snapshot") return PortalOp(PortalOp::Snapshot{});
  if (verb == "screenshot") return PortalOp(PortalOp::Screenshot{});
  if (verb == "click") return targeted<PortalOp::Click>(rest);
  if (verb == "fill") return target_and_text<PortalOp::Fill>(rest);
  if (verb == "type") {
    if (rest.empty()) return std::unexpected(usage_text());
    // The first field is the target. It is left empty here, so every word is part of the text and
    // none is read as a selector; fill is the verb that takes both.
    return PortalOp(PortalOp::Type{std::nullopt, args::join(rest)});
  }
  if (verb == "select-all" || verb == "clear") {
    auto target = TRY(optional_selector(rest));
    if (verb == "clear") return PortalOp(PortalOp::Clear{std::move(target)});
    return PortalOp(PortalOp::SelectAll{std::move(target)});
  }
  if (verb == "hover") return targeted<PortalOp::Hover>(rest);
  if (verb == "focus") return targeted<PortalOp::Focus>(rest);
  if (verb == "select") return target_and_text<PortalOp::Select>(rest);
  if (verb == "check") return check(rest, true);
  if (verb == "uncheck") return check(rest, false);
  if (verb == "scroll") return scroll(rest);
  if (verb == "scroll-into-view") return targeted<PortalOp::ScrollIntoView>(rest);
  if (verb == "text") return targeted<PortalOp::Text>(rest);
  if (verb == "html") return PortalOp(PortalOp::Html{});
  if (verb == "eval" || verb == "evaluate") {
    if (rest.empty()) return std::unexpected(usage_text());
    return PortalOp(PortalOp::Evaluate{args::join(rest)});
  }
  if (verb == "logs-start") return PortalOp(PortalOp::LogsStart{});
  if (verb == "logs") return PortalOp(PortalOp::Logs{});
  if (verb == "resize") {
    auto word = TRY(one(rest, "WxH"));
    auto size = TRY(args::size(word));
    return PortalOp(PortalOp::Resize{size.width, size.height});
  }
  if (verb == "ua") return PortalOp(PortalOp::Ua{rest.empty() ? std::nullopt : std::optional<std::string>(rest[0])});
  if (verb == "key") {
    auto word = TRY(one(rest, "key"));
    // The whole chord has to be one word, since one refuses a second.
    auto key = TRY(PortalKey::parse_chord(word));
    return PortalOp(PortalOp::Key{std::move(key)});
  }
  if (verb == "button") {
    using bridge_wire::portal::HardwareButton;
    auto word = TRY(one(rest, "home|lock|side"));
    if (word == "home") return PortalOp(PortalOp::Button{HardwareButton::Home});
    if (word == "lock") return PortalOp(PortalOp::Button{HardwareButton::Lock});
    if (word == "side") return PortalOp(PortalOp::Button{HardwareButton::Side});
    return std::unexpected(std::string("button must be home, lock or side"));
  }
  if (verb == "launch") return device_app(rest, true);
  if (verb == "terminate") return device_app(rest, false);
  if (verb == "swipe") {
    if (rest.size() != 2) return std::unexpected(usage_text());
    auto from = TRY(PortalSelector::parse(rest[0]));
    auto to = TRY(PortalSelector::parse(rest[1]));
    return PortalOp(PortalOp::Swipe{std::move(from), std::move(to)});
  }
  if (verb == "boot") return PortalOp(PortalOp::Boot{});
  if (verb == "shutdown") return PortalOp(PortalOp::Shutdown{});
  if (verb == "adb") {
    if (rest.empty()) return std::unexpected(usage_text());
    // The words stay separate instead of being joined, so an argument that was quoted in the shell
    // keeps its spaces and its bounds.
    return PortalOp(PortalOp::Adb{std::vector<std::string>(rest.begin(), rest.end())});
  }
  return std::unexpected(fmt::format("unknown portal command {}; run `korvale help`", verb));
}

// Decodes standard base64, skipping ASCII whitespace and stopping at the first "=". Any other
// character outside the alphabet makes the whole result nullopt, while empty text decodes to an
// empty string.
std::optional<std::string> base64_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  // `bits` gathers six bits per character and `pending` counts those not yet written out. Bytes
  // already written drift up and fall off the top, which is well defined for an unsigned type and
  // does no harm because the mask below takes just the low eight.
  uint32_t bits = 0;
  int pending = 0;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r') continue;
    if (c == '=') break;
    uint32_t value = 0;
    if (c >= 'A' && c <= 'Z') {
      value = static_cast<uint32_t>(c - 'A');
    } else if (c >= 'a' && c <= 'z') {
      value = static_cast<uint32_t>(c - 'a' + 26);
    } else if (c >= '0' && c <= '9') {
      value = static_cast<uint32_t>(c - '0' + 52);
    } else if (c == '+') {
      value = 62;
    } else if (c == '/') {
      value = 63;
    } else {
      return std::nullopt;
    }
    bits = (bits << 6) | value;
    pending += 6;
    // At most six bits wait before a character is added, so one byte at most comes due. For
    // "TWFu", T (19) leaves 6 pending; W (22) makes 12 and bits 1238, so 1238 >> 4 gives 77, "M",
    // with 4 still pending; F and u then yield "a" and "n".
    if (pending >= 8) {
      pending -= 8;
      out += static_cast<char>((bits >> pending) & 0xFF);
    }
  }
  return out;
}

// Decodes first, so invalid data leaves no file behind. The output on success is the path of the
// file, not the image.
Outcome save_screenshot(std::string_view png_base64, const Tool& tool) {
  const auto png = base64_decode(png_base64);
  if (!png) return std::unexpected(std::string("the portal sent an invalid screenshot"));
  const auto temp = tool.env.raw("TMPDIR");
  // An empty TMPDIR counts as unset; otherwise the path would be relative to the current
  // directory.
  const std::string folder = temp && !temp->empty() ? std::string(*temp) : std::string("/tmp");
  // The process id keeps concurrent runs apart and the counter keeps saves within one run apart:
  // process 4321 writes korvale-portal-4321-0.png first.
  const std::string path = (std::filesystem::path(folder) /
                            fmt::format("korvale-portal-{}-{}.png", tool.pid, screenshots_saved.fetch_add(1)))
                               .string();
  const auto failed = [](int code) {
    return std::unexpected("could not save the screenshot: " + sys::Error::from_errno(code).text());
  };
  // O_EXCL makes the open fail if the name is already there, even as a symbolic link, so nothing
  // existing is overwritten. Mode 0600 keeps the picture readable by its owner alone.
  auto file = sys::open_file(path, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (!file) return failed(file.error().code());
  std::string_view left = *png;
  // One write may take fewer bytes than asked, so the loop moves on by what was accepted until
  // nothing is left. A call interrupted by a signal is simply repeated.
  while (!left.empty()) {
    const ssize_t n = ::write(file->get(), left.data(), left.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(errno);
    // Zero bytes accepted sets no errno and would loop for ever, so it is reported as an I/O
    // error.
    if (n == 0) return failed(EIO);
    left.remove_prefix(static_cast<size_t>(n));
  }
  return path + "\n";
}

// Prints text, page and viewport replies directly and "ok" for an operation with nothing to tell;
// a screenshot goes through save_screenshot, so the terminal shows a path.
Outcome render(const bridge_wire::portal::PortalReply& reply, const Tool& tool) {
  using bridge_wire::portal::PortalReply;
  if (reply.get_if<PortalReply::Done>()) return std::string("ok\n");
  if (const auto* text = reply.get_if<PortalReply::Text>()) return text->text + "\n";
  if (const auto* page = reply.get_if<PortalReply::Navigated>()) {
    return fmt::format("url: {}\ntitle: {}\n", page->url, page->title);
  }
  if (const auto* view = reply.get_if<PortalReply::Viewport>()) {
    return fmt::format("viewport: {}x{}\n", view->width, view->height);
  }
  return save_screenshot(reply.get_if<PortalReply::Screenshot>()->png_base64, tool);
}

// The bridge's refusal of a portal request in its own words: the code
// names a kind of failure for programs, not for the person at the prompt.
session::Answer portal_answer(session::Reply reply) {
  if (reply) {
    // Internal errors are left out on purpose of this wording: they go on to session::answer
    // below, together with failed requests and ordinary answers.
    if (const auto* e = reply->get_if<WireResponse::Error>(); e && e->code != bridge_wire::ErrorCode::Internal) {
      return std::unexpected(fmt::format("the portal request was refused: {}", e->message));
    }
  }
  return session::answer(std::move(reply));
}

Outcome run(session::Session& session, const Tool& tool, args::Words words) {
  if (words.empty()) return std::unexpected(usage_text());
  // Uses session.request, whose reply still holds the bridge's error, so that portal_answer can
  // word the refusal itself.
  const auto call = [&](const WireCommand& command) { return portal_answer(session.request(command)); };
  // devices, create and close are matched before anything else, because their words do not follow
  // the order of verb, portal, arguments.
  if (words[0] == "devices") {
    auto answer = TRY(call(WireCommand::PortalDevices{}));
    const auto* devices = answer.get_if<WireResponse::PortalDevices>();
    if (devices == nullptr) return std::unexpected(session::unexpected(answer));
    return devices->text + "\n";
  }
  if (words[0] == "create") {
    auto flags = TRY(args::flags(words.subspan(1), "--name", "--size", "--simulator"));
    // Exactly one word may remain beside the flags, the URL.
    if (flags.positional.size() != 1) return std::unexpected(usage_text());
    bridge_wire::PortalCreateSpec details{flags.positional[0], flags.first("--name"), std::nullopt,
                                          flags.first("--simulator")};
    // The size is parsed only if the flag was given; left out, the request carries none.
    if (const auto size_text = flags.first("--size")) {
      auto size = TRY(args::size(*size_text));
      details.size = bridge_wire::PortalSize{size.width, size.height};
    }
    auto answer = TRY(call(WireCommand::PortalCreate{std::move(details)}));
    const auto* created = answer.get_if<WireResponse::PortalCreated>();
    if (created == nullptr) return std::unexpected(session::unexpected(answer));
    return fmt::format("created {} ({})\n", created->portal.name, created->portal.id);
  }
  if (words[0] == "close") {
    if (words.size() != 2) return std::unexpected(usage_text());
    auto answer = TRY(call(WireCommand::PortalClose{words[1]}));
    if (answer.get_if<WireResponse::PortalClosed>() == nullptr) return std::unexpected(session::unexpected(answer));
    return fmt::format("closed {}\n", words[1]);
  }
  if (words.size() < 2) return std::unexpected(usage_text());
  // The verb is the first word and the portal the second, so the operation gets the words from the
  // third on: for `click p1 <selector>` it sees just the selector. It may get none, which suits
  // verbs such as back.
  auto operation = TRY(op(words[0], words.subspan(2)));
  auto answer = TRY(call(WireCommand::Portal{words[1], std::move(operation)}));
  const auto* portal = answer.get_if<WireResponse::Portal>();
  if (portal == nullptr) return std::unexpected(session::unexpected(answer));
  return render(portal->reply, tool);
}

}  // namespace korvale_cli::portal
