#pragma once

#include <string>
#include <string_view>
#include <vector>

// One ignore file (".gitignore", ".ignore", "info/exclude") read into its
// patterns, and the verdict it gives on one path below its folder.
//
//   auto rules = ignore::IgnoreFile::parse("*.log\n!keep.log\nbuild/\n");
//   rules.verdict("a/debug.log", false);   // Verdict::Ignore
//   rules.verdict("keep.log", false);      // Verdict::Keep
//   rules.verdict("build", false);         // Verdict::None: "build/" wants a folder
namespace ignore {

enum class Verdict {
  None,    // no pattern of the file speaks about the path
  Ignore,  // the last pattern that matched ignores it
  Keep,    // the last pattern that matched was a "!" pattern
};

struct Pattern {
  std::string glob;       // without "!", the trailing "/" and a leading "/"
  bool negated = false;   // "!pattern"
  bool dir_only = false;  // "pattern/"
  bool anchored = false;  // held a "/" before its end: matched against the whole relative path
  friend bool operator==(const Pattern&, const Pattern&) = default;
};

class IgnoreFile {
 public:
  IgnoreFile() = default;

  // Lines are split at "\n" (a "\r" before it is dropped); blank lines and "#" comments are dropped,
  // trailing spaces are dropped unless escaped with "\", "\#" and "\!"
  // start a pattern with a literal "#" or "!".
  static IgnoreFile parse(std::string_view text);

  // `relative` is the path below this file's folder, "/" separated, with no
  // leading or trailing "/". The last matching pattern decides.
  Verdict verdict(std::string_view relative, bool is_dir) const;

  const std::vector<Pattern>& patterns() const { return patterns_; }
  bool empty() const { return patterns_.empty(); }

 private:
  std::vector<Pattern> patterns_;
};

// One line of an ignore file as a pattern; nothing for blanks and comments.
bool parse_line(std::string_view line, Pattern& out);

}  // namespace ignore
