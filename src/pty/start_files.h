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
//
// A program started by name (an agent) may start login shells of its own
// to run commands, as `bash -lc <command>` or `zsh -lc <command>`, and their
// profile sets PATH anew too. for_program() points the program's
// environment at the same folder, so that such shells put it back:
//
//   bash     BASH_ENV names "bash-env", which a bash that is not
//            interactive reads after a login shell's profile files; it
//            reads the user's own BASH_ENV file (kept in KORVALE_BASH_ENV)
//            after it.
//   zsh      ZDOTDIR names "zsh", as for a terminal's own zsh.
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

// The changes to `env`, the environment of a program started by name, that
// let the shells it starts read their start-up files through those in
// `dir` (an absolute folder holding keeping_on_path's files). BASH_ENV is
// left as it is for a `dir` it cannot carry (bash expands its value), and
// `env` is unchanged for a `dir` that is not absolute.
void for_program(const std::filesystem::path& dir, native::Environment& env);

// `shell`, started without arguments, as it runs to read its start-up files
// through those in `dir` (an absolute folder holding keeping_on_path's
// files), with the changes that needs made to `env`, the environment it
// starts with. Nothing, and `env` unchanged, for a shell of another kind,
// one with arguments, or a `dir` the shell cannot be given.
std::optional<shell::Program> through(const shell::Program& shell, const std::filesystem::path& dir,
                                      native::Environment& env);

}  // namespace pty::start_files
