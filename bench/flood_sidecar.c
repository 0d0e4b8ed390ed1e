/* A sidecar that floods: reads its request line, then writes many short
 * status lines as fast as it can and exits. The count comes from
 * QVL_BENCH_LINES (default 1,000,000); the launcher passes its environment on.
 * With QVL_BENCH_LONG_LINE_BYTES=N it writes instead one line of N 'x' and a
 * final FINISHED status. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(void) {
  long lines = 1000000;
  const char* count = getenv("QVL_BENCH_LINES");
  if (count != NULL && atol(count) > 0) lines = atol(count);
  const char* long_line = getenv("QVL_BENCH_LONG_LINE_BYTES");

  int c;
  while ((c = getchar()) != EOF && c != '\n') {
  }

  if (long_line != NULL && atol(long_line) > 0) {
    size_t size = (size_t)atol(long_line);
    char* line = malloc(size + 1);
    if (line == NULL) return 1;
    memset(line, 'x', size);
    line[size] = '\n';
    fwrite(line, 1, size + 1, stdout);
    fputs("{\"Status\":\"FINISHED\",\"Message\":\"after\",\"Progress\":100}\n", stdout);
    return fflush(stdout) == 0 ? 0 : 1;
  }

  static char buffer[1 << 16];
  setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  for (long i = 1; i <= lines; ++i) printf("{\"Status\":\"DOWNLOADING\",\"Progress\":%ld}\n", i);
  return fflush(stdout) == 0 ? 0 : 1;
}
