// velm: the command line. Runs model scripts.
#include <cstdio>

int main(int, char**) {
  std::fprintf(stderr, "usage: velm run FILE | velm -c TEXT\n");
  return 2;
}
