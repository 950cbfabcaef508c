/* Starts one program of a cross build under the user-mode emulator, with
   the name it was started by, as binfmt_misc would: the tests start this
   in its place where binfmt_misc does not serve (cmake/emulator.cmake).
   Built for the build machine with EMULATOR and PROGRAM defined as the
   emulator's and the program's paths. */
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char** argv) {
  char** args = calloc((size_t)argc + 4, sizeof *args);
  if (args == NULL) return 127;
  args[0] = EMULATOR;
  args[1] = "-0";
  args[2] = argv[0];
  args[3] = PROGRAM;
  for (int i = 1; i < argc; ++i) args[i + 3] = argv[i];
  execv(EMULATOR, args);
  perror("exec " EMULATOR);
  return 127;
}
