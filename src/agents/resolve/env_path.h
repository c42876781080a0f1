#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The search path along which agent programs are looked up. A desktop started
// from a graphical session often inherits a shorter PATH than the user's login
// shell, where version managers and per-user installers put agents; the
// login PATH's missing entries are added after the process's own.
//
// Pure: the program reads its environment once and hands the values in.
namespace agents::env_path {

// `no_path_lookup` is the value of KORVALE_NO_PATH_LOOKUP: exactly "1" keeps
// the process's PATH as it is; anything else merges the login PATH into it.
std::optional<std::string> lookup(const std::optional<std::string>& no_path_lookup,
                                  const std::optional<std::string>& process_path,
                                  const std::optional<std::string>& login_path);

// The base entries unchanged and in order, then the login entries whose key
// neither a base entry nor an earlier login entry has. Empty login entries
// are dropped.
std::optional<std::string> merge(const std::optional<std::string>& base, const std::optional<std::string>& login);

// The key by which two PATH entries count as one folder: the entry as text
// with every trailing "/" and "\" removed ("/usr/bin/" and "/usr/bin" are one;
// "/" has the empty key).
std::string entry_key(std::string_view entry);

// Executable extensions in the Windows form (".COM;;.EXE"): split at ";",
// empty items dropped, lower-cased (".com", ".exe").
std::vector<std::string> extensions(std::string_view text);

// The pieces of a PATH split at ":", empty ones included.
std::vector<std::string_view> split_path(std::string_view path);

}  // namespace agents::env_path
