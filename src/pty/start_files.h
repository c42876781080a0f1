#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pty/native.h"
#include "pty/shell.h"

// Start-up files that keep a folder in front of a terminal shell's PATH.
//
// A login shell reads /etc/profile, which on many systems sets PATH anew, so
// a folder put in front of PATH in the shell's environment is gone by the
// first prompt. The user's and the system's own files are never edited;
// instead the shell reads its usual files through these, which run them
// as the shell would and then put the folder back when it is missing:
//
//   for (const auto& file : start_files::keeping_on_path("/opt/tool/bin")) {
//     write(dir / file.name, file.text);  // 0600, in a 0700 folder
//   }
//   if (auto started = start_files::through(shell, dir, env)) shell = *started;
//
//   bash     --init-file "bash-login" (or "bash-rc" for a shell that is
//            not a login shell): /etc/profile and the first of
//            ~/.bash_profile, ~/.bash_login, ~/.profile (or ~/.bashrc).
//            Bash reads no init file as a login shell, so it runs as a
//            plain interactive shell that reads what a login shell would.
//   sh, dash ENV names "sh-env", which interactive shells read after
//            /etc/profile and ~/.profile; it hands the user's own ENV
//            (kept in KORVALE_SH_ENV) back and reads it. Stays a login
//            shell.
//   zsh      ZDOTDIR names "zsh", whose four files read the user's own from
//            their ZDOTDIR (kept in KORVALE_ZSH_ZDOTDIR) or HOME, with
//            ZDOTDIR set as the user had it, and hand it back after the
//            last one. Stays a login shell.
//
// Other shells are started as they are.
namespace pty::start_files {

// The shells whose start-up is known, by the file name they run as.
enum class Kind {
  Bash,
  Posix,  // sh and dash: ENV after the profile files
  Zsh,
};
std::optional<Kind> kind_of(std::string_view program);

struct File {
  std::string name;  // relative to the folder; "zsh/.zshrc" lies in a sub-folder
  std::string text;
};

// The sub-folders the files lie in, to be made before them.
std::vector<std::string> folders();

// The files that put `folder` back in front of PATH; `folder` is a PATH
// entry (no ':') and holds no NUL.
std::vector<File> keeping_on_path(std::string_view folder);

// `shell`, started without arguments, as it runs to read its start-up files
// through those in `dir` (an absolute folder holding keeping_on_path's
// files), with the changes that needs made to `env`, the environment it
// starts with. Nothing, and `env` unchanged, for a shell of another kind,
// one with arguments, or a `dir` the shell cannot be given.
std::optional<shell::Program> through(const shell::Program& shell, const std::filesystem::path& dir,
                                      native::Environment& env);

}  // namespace pty::start_files
