/*
 * Writes and reads the one-line report of whether a service runs, has ended or could not be ended.
 * of_probe and of_end turn the service calls' results into an EndLine, to_line writes it, and
 * parse_end_line reads it back. Writer and reader share the tag and the refusal words, so a change
 * to either changes both directions. The reader takes a line whole or not at all, except for an
 * unusable version, which it drops.
 */
#include "host_client/end_line.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace host_client::remote::end {

namespace {

// The reader compares this together with the space after it, so "korvale-end 12 ended" does not
// pass as "korvale-end 1".
constexpr std::string_view kTag = "korvale-end 1";

// Some kinds change name on the way: NotFound becomes Unknown and Unchecked becomes Facts.
Refusal refusal_of(service::EndError::Kind kind) {
  using K = service::EndError::Kind;
  switch (kind) {
    case K::Changed:
      return Refusal::Changed;
    case K::NotFound:
      return Refusal::Unknown;
    case K::NotTheService:
      return Refusal::NotKorvaled;
    case K::OtherDataFolder:
      return Refusal::OtherFolder;
    case K::OtherInstall:
      return Refusal::OtherInstall;
    case K::StillRunning:
      return Refusal::StillRunning;
    case K::Unchecked:
      return Refusal::Facts;
  }
  return Refusal::Facts;
}

// std::from_chars takes no leading "+", so one is removed first. The whole text must then be a
// number that fits 32 bits: "+12" gives 12, while "", "12x" and "4294967296" give nothing.
std::optional<std::uint32_t> parse_pid(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string_view word(Refusal refusal) {
  switch (refusal) {
    case Refusal::Changed:
      return "changed";
    case Refusal::Unknown:
      return "unknown";
    case Refusal::NotKorvaled:
      return "not-korvaled";
    case Refusal::OtherFolder:
      return "other-folder";
    case Refusal::OtherInstall:
      return "other-install";
    case Refusal::StillRunning:
      return "still-running";
    case Refusal::Facts:
      return "facts";
  }
  return "facts";
}

// Searches by way of word() instead of keeping a second table. A new Refusal has to join this list
// too, or its word will be written but not read back.
std::optional<Refusal> refusal_of_word(std::string_view text) {
  for (Refusal r : {Refusal::Changed, Refusal::Unknown, Refusal::NotKorvaled, Refusal::OtherFolder,
                    Refusal::OtherInstall, Refusal::StillRunning, Refusal::Facts}) {
    if (word(r) == text) return r;
  }
  return std::nullopt;
}

// For example pid 42 with version "1.2" gives "korvale-end 1 running pid=42 version=1.2". The line
// comes without a line end.
std::string EndLine::to_line() const {
  std::string line(kTag);
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, Running>) {
          line += " running pid=" + std::to_string(v.pid);
          if (v.version) line += " version=" + *v.version;
        } else if constexpr (std::is_same_v<V, Ended>) {
          line += " ended";
        } else if constexpr (std::is_same_v<V, NotRunning>) {
          line += " not-running";
        } else {
          line += " refused " + std::string(word(v.kind));
          if (v.pid) line += " pid=" + std::to_string(*v.pid);
        }
      },
      static_cast<const variant&>(*this));
  return line;
}

EndLine EndLine::of_probe(const std::expected<service::Probe, service::EndError>& probe) {
  if (!probe) {
    const Refusal kind = refusal_of(probe.error().kind());
    std::optional<std::uint32_t> pid;
    // Unknown and Facts go out without a pid here, unlike in of_end, which has one of its own to
    // give.
    if (kind != Refusal::Unknown && kind != Refusal::Facts) pid = probe.error().pid();
    return Refused{kind, pid};
  }
  if (const auto* running = std::get_if<service::Running>(&*probe)) return Running{running->pid, running->version};
  return NotRunning{};
}

EndLine EndLine::of_end(const std::expected<service::Ended, service::EndError>& ended, std::uint32_t pid) {
  if (!ended) {
    const Refusal kind = refusal_of(ended.error().kind());
    // For these two kinds the pid passed in is reported instead of the error's: NotFound with pid
    // 42 becomes "refused unknown pid=42".
    if (kind == Refusal::Unknown || kind == Refusal::Facts) return Refused{kind, pid};
    return Refused{kind, ended.error().pid()};
  }
  if (*ended == service::Ended::Ended) return Ended{};
  return NotRunning{};
}

// Line ends are stripped first, so a line ending in "\r\n" reads the same as a bare one.
std::optional<EndLine> parse_end_line(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (!line.starts_with(std::string(kTag) + " ")) return std::nullopt;
  line.remove_prefix(kTag.size() + 1);
  std::vector<std::string_view> words;
  std::size_t start = 0;
  // Adjacent or trailing spaces produce empty words, which match no field below and so reject the
  // line. At least one word is pushed in any case, which makes front() valid.
  for (;;) {
    const std::size_t space = line.find(' ', start);
    words.push_back(line.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start));
    if (space == std::string_view::npos) break;
    start = space + 1;
  }
  const std::string_view state = words.front();
  std::size_t next = 1;
  std::optional<Refusal> refusal;
  if (state == "refused") {
    if (words.size() < 2) return std::nullopt;
    refusal = refusal_of_word(words[1]);
    if (!refusal) return std::nullopt;
    // The refusal word takes the second place, so the fields start one word later.
    next = 2;
  } else if (state != "running" && state != "ended" && state != "not-running") {
    return std::nullopt;
  }
  std::optional<std::uint32_t> pid;
  std::optional<std::string> version;
  // Fields may come in any order, and a repeated one replaces the earlier value. An unknown field
  // rejects the line.
  for (std::size_t i = next; i < words.size(); ++i) {
    const std::string_view w = words[i];
    if (w.starts_with("pid=")) {
      pid = parse_pid(w.substr(4));
      // A bad pid rejects the whole line, whereas an empty or unprintable version just counts as
      // absent.
      if (!pid) return std::nullopt;
    } else if (w.starts_with("version=")) {
      const std::string_view v = w.substr(8);
      // A version with control characters was not written by a service:
      // shown or written back, it would not read the same.
      const bool printable = std::ranges::none_of(v, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
      version = v.empty() || !printable ? std::nullopt : std::optional<std::string>(std::string(v));
    } else {
      return std::nullopt;
    }
  }
  if (state == "running") {
    // A running service without its pid is not a usable report, but its version may be missing.
    if (!pid) return std::nullopt;
    return Running{*pid, version};
  }
  if (state == "ended" || state == "not-running") {
    // These two states carry no fields, so "ended pid=42" is rejected.
    if (pid || version) return std::nullopt;
    return state == "ended" ? EndLine(Ended{}) : EndLine(NotRunning{});
  }
  if (version) return std::nullopt;
  // The pid stays optional, since of_probe leaves it out for some refusals.
  return Refused{*refusal, pid};
}

}  // namespace host_client::remote::end
