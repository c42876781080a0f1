/*
 * Passes the arguments after the program name to korvaled::startup::main.
 */
#include <string>
#include <vector>

#include "korvaled/startup/service.h"

int main(int argc, char** argv) {
  // With argc 0 the range is empty instead of starting past its end.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return korvaled::startup::main(args);
}
