/* A well-behaved sidecar for the many-sidecars run: reads its request line,
 * answers with three status lines and exits. */
#include <stdio.h>

int main(void) {
  int c;
  while ((c = getchar()) != EOF && c != '\n') {
  }
  printf("{\"Status\":\"INITIALIZING\",\"Progress\":0}\n");
  fflush(stdout);
  printf("{\"Status\":\"RUNNING\",\"Progress\":50}\n");
  fflush(stdout);
  printf("{\"Status\":\"FINISHED\",\"Progress\":100}\n");
  return 0;
}
