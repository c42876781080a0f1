// korvale: the command-line tool agents run inside canvas terminals.
#include <string>
#include <vector>

#include "korvale-cli/entry.h"

int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int k = 1; k < argc; ++k) args.emplace_back(argv[k]);
  korvale::Tool tool = korvale::Tool::for_process(korvale::Environment::from_process());
  return korvale::main(args, tool, korvale::write_stdout);
}
