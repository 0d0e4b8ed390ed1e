/*
 * Runs the launcher's main routine and exits with status zero.
 */
#include "lib/run.h"

int main() {
  qvl::launcher_main();
  return 0;
}
