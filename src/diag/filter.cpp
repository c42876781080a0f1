/*
 * Turns a comma-separated directive text into a default level plus a list of per-target levels,
 * and answers level questions from the two. Parsing is all or nothing: one unreadable item
 * discards the whole text, and choose_filter then moves on to its next candidate. Lookups scan the
 * list in full and rely on parse having left at most one entry per target.
 */
#include "diag/filter.h"

#include <algorithm>

namespace diag {
namespace {

std::string_view trim(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// Target names are module paths: letters, digits, '_', '-' and "::".
bool valid_target(std::string_view target) {
  if (target.empty()) return false;
  for (char c : target) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == ':';
    if (!ok) return false;
  }
  return true;
}

// "store" covers "store" and "store::x", never "storefront".
bool covers(std::string_view directive, std::string_view target) {
  if (!target.starts_with(directive)) return false;
  return target.size() == directive.size() || target.substr(directive.size()).starts_with("::");
}

}  // namespace

std::optional<Filter> Filter::parse(std::string_view text) {
  std::optional<Level> bare;
  std::vector<Directive> directives;
  size_t start = 0;
  // With `<=`, empty text still gets one round, whose empty item is skipped. Each round moves
  // `start` past a comma, or past the end when none is left, which ends the loop.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string_view item = trim(text.substr(start, comma - start));
    start = comma + 1;
    if (item.empty()) continue;  // "info," and ",," are harmless

    // The first '=' splits the item, so "store=debug=info" leaves "debug=info" as a level name and
    // is refused.
    const size_t eq = item.find('=');
    if (eq == std::string_view::npos) {
      auto level = level_from_name(item);
      if (!level) return std::nullopt;
      bare = level;
      continue;
    }
    const std::string_view target = trim(item.substr(0, eq));
    auto level = level_from_name(trim(item.substr(eq + 1)));
    if (!level || !valid_target(target)) return std::nullopt;
    // A later directive for the same target replaces the earlier one.
    std::erase_if(directives, [&](const Directive& d) { return d.target == target; });
    directives.push_back({std::string(target), *level});
  }
  if (!bare && directives.empty()) return std::nullopt;

  Filter filter(bare.value_or(Level::Error));
  filter.directives_ = std::move(directives);
  return filter;
}

Level Filter::level_for(std::string_view target) const {
  const Directive* best = nullptr;
  for (const auto& d : directives_) {
    // Every directive that covers the target is a prefix of it, so the longest one is the most
    // specific.
    if (covers(d.target, target) && (!best || d.target.size() > best->target.size())) best = &d;
  }
  return best ? best->level : default_level_;
}

bool Filter::allows(Level level, std::string_view target) const {
  // Off is the highest enumerator and would otherwise pass the comparison below for every target.
  if (level == Level::Off) return false;
  return level >= level_for(target);
}

Level Filter::most_verbose() const {
  Level least = default_level_;
  // Relies on the order of the Level enumerators: "warn,store=debug" gives Debug.
  for (const auto& d : directives_) least = std::min(least, d.level);
  return least;
}

Filter choose_filter(std::string_view fallback, const char* env_value) {
  if (env_value != nullptr) {
    if (auto filter = Filter::parse(env_value)) return *filter;
  }
  if (auto filter = Filter::parse(fallback)) return *filter;
  return Filter(Level::Info);
}

}  // namespace diag
