#include <string>
#include <vector>

#include "korvaled/service.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return korvaled::main(args);
}
