/*
 * Finds the notify command in a Codex configuration and starts it with the event payload as its
 * last argument. `chain` either takes a ready command from its words or, after `--user-notify`,
 * has `settings_notify` read the file and `user_notify` pick the command out. An empty vector
 * means "nothing to start" all the way through, so bad or missing settings end quietly.
 */
#include "korvale-cli/verbs/codex_notify.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <toml++/toml.h>

#include "platform/sys/spawn.h"

namespace korvale_cli::codex {

std::vector<std::string> user_notify(std::string_view config_toml) {
  toml::table table;
  try {
    table = toml::parse(config_toml);
  } catch (const toml::parse_error&) {
    return {};
  }
  const toml::array* notify = table["notify"].as_array();
  if (notify == nullptr || notify->empty()) return {};
  std::vector<std::string> command;
  for (const auto& element : *notify) {
    const auto* text = element.as_string();
    // One element that is not a string drops the whole command; a shortened one could run with the
    // wrong arguments.
    if (text == nullptr) return {};
    command.push_back(text->get());
  }
  // Starting this tool again from its own notify step would loop.
  if (command.size() >= 2 && command[1] == "codex-notify") return {};
  return command;
}

std::vector<std::string> settings_notify(const Environment& env, std::string_view payload) {
  std::filesystem::path home;
  // An empty CODEX_HOME counts as unset. A non-empty one is final: if it has no readable config,
  // HOME is not tried.
  if (const auto codex_home = env.raw("CODEX_HOME"); codex_home && !codex_home->empty()) {
    home = std::filesystem::path(std::string(*codex_home));
  } else if (const auto user_home = env.raw("HOME"); user_home && !user_home->empty()) {
    home = std::filesystem::path(std::string(*user_home)) / ".codex";
  } else {
    return {};
  }
  std::ifstream in(home / "config.toml", std::ios::binary);
  if (!in) return {};
  std::stringstream text;
  text << in.rdbuf();
  if (in.bad()) return {};
  auto command = user_notify(text.str());
  if (command.empty()) return {};
  command.emplace_back(payload);
  return command;
}

void chain(args::Words words, const Environment& env) {
  std::vector<std::string> command;
  if (words.size() == 2 && words[0] == "--user-notify") {
    command = settings_notify(env, words[1]);
  } else {
    command.assign(words.begin(), words.end());
  }
  // A program and at least one argument are needed; a single word would be the payload itself,
  // taken for a program.
  if (command.size() < 2) return;
  sys::Command start;
  start.program = command[0];
  start.args.assign(command.begin() + 1, command.end());
  start.stdin_mode = sys::StdinMode::Null;
  start.stdout_mode = sys::OutputMode::Null;
  start.stderr_mode = sys::OutputMode::Null;
  // Not waited for: the tool exits soon and the child is handed to init.
  (void)sys::spawn_process(start);
}

}  // namespace korvale_cli::codex
