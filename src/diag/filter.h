#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diag/level.h"

// Which records are logged: a comma-separated list of directives, each
// either a bare level ("info") or "target=level" ("store=debug").
//
// A target directive applies to its own target and to every target under
// it, "store" covering "store" and "store::atomic" but not "storefront";
// the most specific matching directive wins. Targets that no directive
// names log at the bare level, or at "error" when the list gives none, so
// errors are never silenced by a filter that only raises one target.
namespace diag {

class Filter {
 public:
  // A filter allowing `level` and above for every target.
  explicit Filter(Level level = Level::Info) : default_level_(level) {}

  // Reads a directive list; nullopt when any directive is malformed or
  // when there is no directive at all. Spaces around items are allowed and
  // level names are read without regard to case.
  static std::optional<Filter> parse(std::string_view text);

  // The least severe level logged for `target`.
  Level level_for(std::string_view target) const;
  bool allows(Level level, std::string_view target) const;

  // The least severe level any target may log at, for a cheap early check.
  Level most_verbose() const;

 private:
  struct Directive {
    std::string target;
    Level level;
  };
  Level default_level_;
  std::vector<Directive> directives_;
};

// The filter in force: `env_value` (the KORVALE_LOG variable, null when
// unset) when it reads, else `fallback`, else "info".
Filter choose_filter(std::string_view fallback, const char* env_value);

}  // namespace diag
