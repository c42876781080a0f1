#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "host_wire/askpass.h"
#include "korvale-cli/args.h"
#include "korvale-cli/tool.h"

// Askpass mode: ssh or git asks the tool for a password or a yes/no answer;
// the tool passes the prompt to the desktop's askpass broker on this machine
// and hands the user's answer back, the secret on standard output and the
// decision in the exit status (0 or 1).
namespace korvale_cli::askpass {

// The exchange: one ask line out, one reply line back.
std::expected<host_wire::askpass::Reply, std::string> ask(std::string_view socket_value, const Tool& tool,
                                                          args::Words prompt_words);

// The whole mode; gives the exit status. Writes the secret through `write_out`.
int run(std::string_view socket_value, const Tool& tool, args::Words prompt_words,
        const std::function<bool(std::string_view)>& write_out);

}  // namespace korvale_cli::askpass
