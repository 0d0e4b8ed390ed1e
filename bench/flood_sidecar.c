/* A sidecar that floods: reads its request line, then writes many short
 * status lines as fast as it can and exits. The count comes from
 * QVL_BENCH_LINES (default 1,000,000); the launcher passes its environment on.
 * With QVL_BENCH_LONG_LINE_BYTES=N it writes instead one line of N bytes and a
 * final FINISHED status. The line is N 'x', or with QVL_BENCH_LONG_LINE_SHAPE
 * "nested" a status object whose message is an array nested as deep as the
 * size allows around "ERROR", or with "string" a status object whose message
 * is one long string ending in ERROR. */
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
    const char* shape = getenv("QVL_BENCH_LONG_LINE_SHAPE");
    static const char head[] = "{\"Status\":\"DOWNLOADING\",\"Message\":";
    const size_t head_size = sizeof head - 1;
    if (shape != NULL && strcmp(shape, "nested") == 0 && size > head_size + 8) {
      /* head, depth x '[', "ERROR", depth x ']', '}', padded with blanks. */
      size_t depth = (size - head_size - 8) / 2;
      char* at = line;
      memcpy(at, head, head_size);
      at += head_size;
      memset(at, '[', depth);
      at += depth;
      memcpy(at, "\"ERROR\"", 7);
      at += 7;
      memset(at, ']', depth);
      at += depth;
      *at++ = '}';
      memset(at, ' ', (size_t)(line + size - at));
    } else if (shape != NULL && strcmp(shape, "string") == 0 && size > head_size + 8) {
      /* head, '"', 'x' ..., "ERROR\"}" */
      memcpy(line, head, head_size);
      line[head_size] = '"';
      memcpy(line + size - 7, "ERROR\"}", 7);
    }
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
