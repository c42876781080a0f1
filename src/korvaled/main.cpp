#include <cstdio>

int main() {
  std::fputs("korvaled: not ready yet\n", stderr);
  return 1;
}
