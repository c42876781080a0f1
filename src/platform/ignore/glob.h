#pragma once

#include <string_view>

// Shell-style matching of one ignore-file pattern against one path, with
// the rules git applies to its ignore files:
//
//   *       any run of characters; with `pathname`, none of them "/"
//   ?       one character; with `pathname`, not "/"
//   [...]   one character of a set: ranges "a-z", "!" or "^" first to
//           negate, "\" to take the next character literally, and the
//           classes [:alnum:] [:alpha:] [:blank:] [:cntrl:] [:digit:]
//           [:graph:] [:lower:] [:print:] [:punct:] [:space:] [:upper:]
//           [:xdigit:]; never "/" with `pathname`
//   \x      the character x itself
//   **      with `pathname`, when it stands between slashes (or at either
//           end next to one): any number of whole folders, none included;
//           anywhere else it is a plain "*"
//
// Matching is byte-wise and case-sensitive. A malformed set (no closing
// "]") matches nothing.
//
//   glob::matches("src/**/*.o", "src/a/b/x.o", true)   // true
//   glob::matches("*.o", "a/x.o", true)                // false: "*" stops at "/"
namespace ignore::glob {

bool matches(std::string_view pattern, std::string_view text, bool pathname);

}  // namespace ignore::glob
