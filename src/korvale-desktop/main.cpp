#include <string>
#include <vector>

#include "korvale-desktop/startup/desktop.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  return korvale_desktop::startup::main(args);
}
