/* A sidecar that floods: reads its request line, then writes many short
 * status lines as fast as it can and exits. The count comes from
 * QVL_BENCH_LINES (default 1,000,000); the launcher passes its environment on. */
#include <stdio.h>
#include <stdlib.h>

int main(void) {
  long lines = 1000000;
  const char* count = getenv("QVL_BENCH_LINES");
  if (count != NULL && atol(count) > 0) lines = atol(count);

  int c;
  while ((c = getchar()) != EOF && c != '\n') {
  }

  static char buffer[1 << 16];
  setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  for (long i = 1; i <= lines; ++i) printf("{\"Status\":\"DOWNLOADING\",\"Progress\":%ld}\n", i);
  return fflush(stdout) == 0 ? 0 : 1;
}
