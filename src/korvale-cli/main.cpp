// korvale: the command-line tool agents run inside canvas terminals.
#include <string>
#include <vector>

#include "korvale-cli/entry.h"

int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int k = 1; k < argc; ++k) args.emplace_back(argv[k]);
  korvale_cli::Tool tool = korvale_cli::Tool::for_process(korvale_cli::Environment::from_process());
  return korvale_cli::main(args, tool, korvale_cli::write_stdout);
}
