/*
 * Copies the arguments, program name included, and returns what startup::main returns.
 */
#include <string>
#include <vector>

#include "korvale-desktop/workbench/startup/desktop.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  return korvale_desktop::workbench::startup::main(args);
}
