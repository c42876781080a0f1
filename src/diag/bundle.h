#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The support file: what a user attaches when asking for help. Built from
// a data folder (the build, the platform, the last crash, the end of the
// newest logs of the desktop and of the host service) and passed through
// the redaction, so the user's home folder, name, e-mail addresses and
// keys stay out of it.
//
//   auto redaction = diag::bundle::Redaction::from_env(lookup);  // in a config reader
//   std::string text = diag::bundle::collect(state_dir, build_info::describe(), redaction);
namespace diag::bundle {

struct Redaction {
  std::optional<std::string> home;  // becomes "~"
  std::optional<std::string> user;  // becomes "<user>"

  // The home folder from USERPROFILE, else HOME, kept when at least 4
  // bytes long (a shorter USERPROFILE does not fall back to HOME); the user
  // name from USERNAME, else USER, kept when at least 3 bytes long. A value
  // that is not UTF-8 counts as unset. `lookup` answers nullptr for unset.
  static Redaction from_env(const std::function<const char*(const char* name)>& lookup);
  friend bool operator==(const Redaction&, const Redaction&) = default;
};

// `text` with the home folder, the user name (as a whole word), e-mail
// addresses ("<email>"), bearer tokens, "sk-…" and GitHub keys ("<key>")
// and long hex or base64 values after a name with "key", "token" or
// "secret" in it ("<redacted>") taken out.
std::string redact(std::string_view text, const Redaction& redaction);

// The whole support text for `data_folder`, redacted. Never fails: a
// missing or unreadable source becomes a line of the text.
std::string collect(const std::filesystem::path& data_folder, std::string_view about, const Redaction& redaction);

}  // namespace diag::bundle
