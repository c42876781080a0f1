#include "pty/start_files.h"

#include <algorithm>
#include <array>

#include "platform/text/quoted.h"

namespace pty::start_files {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBashLogin = "bash-login";
constexpr std::string_view kBashRc = "bash-rc";
constexpr std::string_view kShEnv = "sh-env";
constexpr std::string_view kBashEnv = "bash-env";
constexpr std::string_view kZshFolder = "zsh";
// Where each shell keeps the user's own value while it reads these files.
constexpr std::string_view kUserEnv = "KORVALE_SH_ENV";
constexpr std::string_view kUserZdotdir = "KORVALE_ZSH_ZDOTDIR";
constexpr std::string_view kUserBashEnv = "KORVALE_BASH_ENV";

// Puts the folder in front of PATH unless PATH has it already. Plain POSIX
// shell, so bash, dash and zsh all read it; running it twice changes
// nothing.
std::string keep_on_path(std::string_view folder) {
  const std::string quoted = text::shell_quoted(folder);
  std::string text = "case \":${PATH-}:\" in\n";
  text += "  *:" + quoted + ":*) ;;\n";
  text += "  *) PATH=" + quoted + "${PATH:+:$PATH}; export PATH ;;\n";
  text += "esac\n";
  return text;
}

// Every line two spaces further in, for a block inside an if.
std::string indented(std::string_view lines) {
  std::string out;
  for (size_t at = 0; at < lines.size();) {
    size_t end = lines.find('\n', at);
    end = end == std::string_view::npos ? lines.size() : end + 1;
    out += "  ";
    out += lines.substr(at, end - at);
    at = end;
  }
  return out;
}

std::string bash_login(const std::string& keep) {
  return "# Read by an interactive bash in place of a login shell's start-up:\n"
         "# what a login bash reads, then the tool's folder back on PATH.\n"
         "if [ -r /etc/profile ]; then . /etc/profile; fi\n"
         "if [ -r ~/.bash_profile ]; then . ~/.bash_profile\n"
         "elif [ -r ~/.bash_login ]; then . ~/.bash_login\n"
         "elif [ -r ~/.profile ]; then . ~/.profile\n"
         "fi\n" +
         keep;
}

std::string bash_rc(const std::string& keep) {
  return "# Read by an interactive bash in place of ~/.bashrc: that file, then\n"
         "# the tool's folder back on PATH.\n"
         "if [ -r ~/.bashrc ]; then . ~/.bashrc; fi\n" +
         keep;
}

// Read through ENV, after /etc/profile and ~/.profile. The folder goes back
// before the user's own ENV file too, which a mistake in it could cut short.
std::string sh_env(const std::string& keep) {
  return "# Read by an interactive sh as its ENV file: the tool's folder back on\n"
         "# PATH, then the user's own ENV file, which ENV names again.\n" +
         keep +
         "if [ -n \"${KORVALE_SH_ENV+set}\" ]; then\n"
         "  ENV=$KORVALE_SH_ENV\n"
         "  export ENV\n"
         "  unset KORVALE_SH_ENV\n"
         "  if [ -r \"$ENV\" ]; then\n"
         "    case $ENV in\n"
         "      /*) . \"$ENV\" ;;\n"
         "      *) . \"./$ENV\" ;;\n"
         "    esac\n"
         "  fi\n" +
         indented(keep) +
         "else\n"
         "  unset ENV\n"
         "fi\n";
}

// Read through BASH_ENV by every bash that is not interactive, after the
// profile files when it is a login shell: how a program's `bash -lc` gets
// the folder back. BASH_ENV keeps naming this file, so that the shells a
// wrapper script of the program starts read it too; the user's own file,
// kept in KORVALE_BASH_ENV, is read after it.
std::string bash_env(const std::string& keep) {
  return "# Read through BASH_ENV by a bash that is not interactive: the tool's folder\n"
         "# back on PATH, then the user's own BASH_ENV file.\n" +
         keep +
         "if [ -n \"${KORVALE_BASH_ENV-}\" ] && [ -r \"$KORVALE_BASH_ENV\" ]; then\n"
         "  case $KORVALE_BASH_ENV in\n"
         "    /*) . \"$KORVALE_BASH_ENV\" ;;\n"
         "    *) . \"./$KORVALE_BASH_ENV\" ;;\n"
         "  esac\n" +
         indented(keep) + "fi\n";
}

// Whether zsh reads another of these files after this one.
enum class More {
  Always,
  Never,
  When,  // when the condition holds
};

// One of zsh's four start-up files: the user's file of the same name is
// sourced at the top level (in a function its typeset would make locals),
// with ZDOTDIR as the user has it; ZDOTDIR then points here again for the
// next file, or after the last one stays as the user left it.
std::string zsh_file(std::string_view name, More more, std::string_view condition, const std::string& keep) {
  const std::string file(name);
  std::string text = "# Read by zsh through ZDOTDIR: the user's own " + file + ", then the tool's folder\n";
  text += "# back on PATH.\n";
  if (name == ".zshenv") {
    text +=
        "# KORVALE_ZSH_ZDOTDIR brings the user's ZDOTDIR, if they had one.\n"
        "__korvale_zsh=$ZDOTDIR\n"
        "unset __korvale_zdotdir\n"
        "if (( ${+KORVALE_ZSH_ZDOTDIR} )) && [[ $KORVALE_ZSH_ZDOTDIR != \"$__korvale_zsh\" ]]; then\n"
        "  __korvale_zdotdir=$KORVALE_ZSH_ZDOTDIR\n"
        "fi\n"
        "unset KORVALE_ZSH_ZDOTDIR\n";
  }
  text += "if (( ${+__korvale_zdotdir} )); then ZDOTDIR=$__korvale_zdotdir; else unset ZDOTDIR; fi\n";
  text += "if [[ -r ${ZDOTDIR:-$HOME}/" + file + " ]]; then source \"${ZDOTDIR:-$HOME}/" + file + "\"; fi\n";
  const std::string back_here =
      "if (( ${+ZDOTDIR} )) && [[ $ZDOTDIR != \"$__korvale_zsh\" ]]; then\n"
      "  __korvale_zdotdir=$ZDOTDIR\n"
      "else\n"
      "  unset __korvale_zdotdir\n"
      "fi\n"
      "ZDOTDIR=$__korvale_zsh\n";
  const std::string done = "unset __korvale_zsh __korvale_zdotdir\n";
  switch (more) {
    case More::Always:
      text += back_here;
      break;
    case More::Never:
      text += done;
      break;
    case More::When:
      text += "if " + std::string(condition) + "; then\n" + indented(back_here) + "else\n" + indented(done) + "fi\n";
      break;
  }
  return text + keep;
}

// ENV undergoes parameter expansion before sh reads the file it names, so
// its value must hold nothing that expansion would change.
bool survives_expansion(std::string_view path) {
  return std::none_of(path.begin(), path.end(), [](char c) {
    return c == '$' || c == '`' || c == '\\' || c == '"' || static_cast<unsigned char>(c) < 0x20;
  });
}

// Keeps the environment's value of `name` in `keeper` (or drops the keeper
// when there is none) and sets `name` to `value`.
void replace_keeping(native::Environment& env, std::string_view name, std::string_view keeper,
                     const std::string& value) {
  const std::string key(name);
  if (const auto it = env.find(key); it != env.end()) {
    env[std::string(keeper)] = it->second;
  } else {
    env.erase(std::string(keeper));
  }
  env[key] = value;
}

std::optional<shell::Program> start_bash(const shell::Program& shell, const fs::path& dir, native::Environment&) {
  const fs::path init = dir / (shell.login ? kBashLogin : kBashRc);
  return shell::Program{shell.program, {"--init-file", init.string()}, false};
}

std::optional<shell::Program> start_posix(const shell::Program& shell, const fs::path& dir, native::Environment& env) {
  const std::string file = (dir / kShEnv).string();
  if (!survives_expansion(file)) return std::nullopt;
  replace_keeping(env, "ENV", kUserEnv, file);
  return shell;
}

std::optional<shell::Program> start_zsh(const shell::Program& shell, const fs::path& dir, native::Environment& env) {
  replace_keeping(env, "ZDOTDIR", kUserZdotdir, (dir / kZshFolder).string());
  return shell;
}

using Start = std::optional<shell::Program> (*)(const shell::Program&, const fs::path&, native::Environment&);

struct Row {
  Kind kind;
  std::array<std::string_view, 2> names;  // file names the shell runs as
  Start start;
};

constexpr Row kRows[] = {
    {.kind = Kind::Bash, .names = {"bash", ""}, .start = start_bash},
    {.kind = Kind::Posix, .names = {"sh", "dash"}, .start = start_posix},
    {.kind = Kind::Zsh, .names = {"zsh", ""}, .start = start_zsh},
};

const Row* row_of(std::string_view program) {
  const size_t slash = program.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? program : program.substr(slash + 1);
  if (name.empty()) return nullptr;
  for (const auto& row : kRows) {
    if (std::find(row.names.begin(), row.names.end(), name) != row.names.end()) return &row;
  }
  return nullptr;
}

}  // namespace

std::optional<Kind> kind_of(std::string_view program) {
  const Row* row = row_of(program);
  if (row == nullptr) return std::nullopt;
  return row->kind;
}

std::vector<std::string> folders() { return {std::string(kZshFolder)}; }

std::vector<File> keeping_on_path(std::string_view folder) {
  const std::string keep = keep_on_path(folder);
  const std::string zsh(kZshFolder);
  return {
      {std::string(kBashLogin), bash_login(keep)},
      {std::string(kBashRc), bash_rc(keep)},
      {std::string(kShEnv), sh_env(keep)},
      {std::string(kBashEnv), bash_env(keep)},
      {zsh + "/.zshenv", zsh_file(".zshenv", More::When, "[[ -o login || -o interactive ]]", keep)},
      {zsh + "/.zprofile", zsh_file(".zprofile", More::Always, "", keep)},
      {zsh + "/.zshrc", zsh_file(".zshrc", More::When, "[[ -o login ]]", keep)},
      {zsh + "/.zlogin", zsh_file(".zlogin", More::Never, "", keep)},
  };
}

void for_program(const fs::path& dir, native::Environment& env) {
  if (!dir.is_absolute()) return;
  if (const std::string file = (dir / kBashEnv).string(); survives_expansion(file)) {
    replace_keeping(env, "BASH_ENV", kUserBashEnv, file);
  }
  replace_keeping(env, "ZDOTDIR", kUserZdotdir, (dir / kZshFolder).string());
}

std::optional<shell::Program> through(const shell::Program& shell, const fs::path& dir, native::Environment& env) {
  if (!shell.args.empty() || !dir.is_absolute()) return std::nullopt;
  const Row* row = row_of(shell.program);
  if (row == nullptr) return std::nullopt;
  return row->start(shell, dir, env);
}

}  // namespace pty::start_files
