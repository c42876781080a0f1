#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

// Which Codex home folder a terminal will use, and whether the desktop can
// vouch for it well enough to read Codex's files there.
//
//   auto home = agents::launch::codex_home_for_terminal(account_value, login, own_value, home_env);
//   if (auto folder = home.checkable()) { ... read *folder / "config.toml" ... }
namespace agents::launch {

// What the captured login environment says of CODEX_HOME.
struct LoginCodexHome {
  struct NotConsulted {};  // not used for this launch (opted out, or another machine)
  struct Unavailable {};   // it could not be read
  struct Unset {};         // read, without CODEX_HOME
  struct Set {
    std::string value;
  };
  std::variant<NotConsulted, Unavailable, Unset, Set> value;
};

struct CodexHome {
  struct Explicit {  // absolute, from a value the desktop can see
    std::filesystem::path path;
  };
  struct Default {  // "~/.codex"
    std::filesystem::path path;
  };
  struct Unverified {  // relative, or taken while the login environment is unknown
    std::optional<std::filesystem::path> path;
  };
  std::variant<Explicit, Default, Unverified> value;

  // The folder as text when its files may be read: an explicit home that is
  // an existing folder, or the default home (which need not exist yet).
  std::optional<std::string> checkable() const;
};

// `launch_value`: CODEX_HOME set by the launch's own environment entries;
// `own_value`: this process's CODEX_HOME; `home`: its HOME (not empty).
CodexHome codex_home_for_terminal(const std::optional<std::string>& launch_value, const LoginCodexHome& login,
                                  const std::optional<std::string>& own_value,
                                  const std::optional<std::string>& home);

}  // namespace agents::launch
