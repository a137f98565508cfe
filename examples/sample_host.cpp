// The sample host: a small program that links the library and shows its main job.
#include <cstdio>

int main(int argc, char** argv) {
  std::printf("tessik sample host: %s\n", argc > 1 ? argv[1] : "(no cache folder)");
  return 0;
}
