/* Spawns a program and measures the time from the spawn to the first frame on
 * the X display that shows page pixels: the program's top-level window
 * (found by _NET_WM_PID) is sampled at nine points, every couple of
 * milliseconds, until one of them has the page's colour. Optionally waits a
 * while longer and reports the memory of the program and of every process
 * below it (the web view's helper processes). Then stops the program and
 * waits until its process group is gone.
 *
 *   first_paint_probe [--color RRGGBB] [--timeout-ms N] [--settle-ms N]
 *                     [--memory] -- program [args...]
 *
 * Prints "key value" lines on standard output; exits 2 when no page frame
 * appeared in time. */
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec * 1e3 + (double)ts.tv_nsec / 1e6;
}

static void sleep_ms(double ms) {
  struct timespec ts = {(time_t)(ms / 1e3), (long)((ms - (double)(time_t)(ms / 1e3) * 1e3) * 1e6)};
  nanosleep(&ts, NULL);
}

/* Windows come and go while we look; a vanished one is just skipped. */
static int ignore_x_error(Display* display, XErrorEvent* error) {
  (void)display;
  (void)error;
  return 0;
}

static long window_pid(Display* display, Window window, Atom pid_atom) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = NULL;
  long pid = -1;
  if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) == Success &&
      data != NULL) {
    if (type == XA_CARDINAL && format == 32 && count == 1) pid = (long)*(unsigned long*)data;
    XFree(data);
  }
  return pid;
}

/* The viewable window of at least 100 × 100 carrying the pid, searched depth
 * first below `parent` (a window manager puts clients into frames). */
static Window find_window(Display* display, Window parent, Atom pid_atom, pid_t pid) {
  Window root, up, *children = NULL;
  unsigned int count = 0;
  Window found = 0;
  if (!XQueryTree(display, parent, &root, &up, &children, &count)) return 0;
  for (unsigned int i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes)) continue;
    if (attributes.map_state != IsViewable) continue;
    if (attributes.width >= 100 && attributes.height >= 100 &&
        window_pid(display, children[i], pid_atom) == (long)pid) {
      found = children[i];
    } else {
      found = find_window(display, children[i], pid_atom, pid);
    }
  }
  if (children != NULL) XFree(children);
  return found;
}

static int channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1UL) == 0) ++shift;
  unsigned long value = (pixel & mask) >> shift;
  unsigned long max = mask >> shift;
  return (int)(value * 255 / max);
}

static unsigned long last_pixel;
static int trace;
static double trace_start;
static unsigned long traced[9];

/* Colours a window shows before its page paints: the X default and the
 * transparent clear (black), the web view's default background (white) and
 * GTK's default window background. */
static unsigned long empty_colours[16] = {0x000000, 0xffffff, 0xf6f5f4};
static int empty_count = 3;

static int is_page_colour(int pr, int pg, int pb, int want) {
  if (want >= 0) {
    int r = (want >> 16) & 0xff, g = (want >> 8) & 0xff, b = want & 0xff;
    return abs(pr - r) <= 3 && abs(pg - g) <= 3 && abs(pb - b) <= 3;
  }
  for (int k = 0; k < empty_count; ++k) {
    int r = (int)((empty_colours[k] >> 16) & 0xff), g = (int)((empty_colours[k] >> 8) & 0xff),
        b = (int)(empty_colours[k] & 0xff);
    if (pr == r && pg == g && pb == b) return 0;
  }
  return 1;
}

/* Whether any of nine sample points of the window shows page pixels: the
 * wanted colour, or (want < 0) any colour but an empty window's. */
static int shows_page(Display* display, Window window, int want) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return 0;
  int hit = 0;
  unsigned long pixels[9] = {0};
  for (int iy = 1; iy <= 3; ++iy) {
    for (int ix = 1; ix <= 3; ++ix) {
      XImage* image = XGetImage(display, window, attributes.width * ix / 4, attributes.height * iy / 4, 1, 1,
                                AllPlanes, ZPixmap);
      if (image == NULL) continue;
      unsigned long pixel = XGetPixel(image, 0, 0);
      last_pixel = pixel;
      pixels[(iy - 1) * 3 + ix - 1] = pixel;
      int pr = channel(pixel, attributes.visual->red_mask);
      int pg = channel(pixel, attributes.visual->green_mask);
      int pb = channel(pixel, attributes.visual->blue_mask);
      XDestroyImage(image);
      if (is_page_colour(pr, pg, pb, want)) hit = 1;
    }
  }
  if (trace && memcmp(pixels, traced, sizeof pixels) != 0) {
    memcpy(traced, pixels, sizeof pixels);
    fprintf(stderr, "%8.1f ms:", now_ms() - trace_start);
    for (int k = 0; k < 9; ++k) fprintf(stderr, " %08lx", pixels[k]);
    fprintf(stderr, "\n");
  }
  return hit;
}

static long status_kib(pid_t pid, const char* key) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
  FILE* file = fopen(path, "r");
  if (file == NULL) return -1;
  char line[256];
  long value = -1;
  size_t length = strlen(key);
  while (fgets(line, sizeof line, file) != NULL) {
    if (strncmp(line, key, length) == 0 && line[length] == ':') {
      value = strtol(line + length + 1, NULL, 10);
      break;
    }
  }
  fclose(file);
  return value;
}

/* Proportional set size: shared pages split among the processes sharing them,
 * so the figures of several processes add up. */
static long pss_kib(pid_t pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/smaps_rollup", (int)pid);
  FILE* file = fopen(path, "r");
  if (file == NULL) return -1;
  char line[256];
  long value = -1;
  while (fgets(line, sizeof line, file) != NULL) {
    if (strncmp(line, "Pss:", 4) == 0) {
      value = strtol(line + 4, NULL, 10);
      break;
    }
  }
  fclose(file);
  return value;
}

static pid_t parent_of(pid_t pid, char* name, size_t name_size) {
  char path[64], buffer[512];
  snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
  FILE* file = fopen(path, "r");
  if (file == NULL) return -1;
  size_t n = fread(buffer, 1, sizeof buffer - 1, file);
  fclose(file);
  buffer[n] = '\0';
  char* open = strchr(buffer, '(');
  char* close = strrchr(buffer, ')');
  if (open == NULL || close == NULL) return -1;
  size_t length = (size_t)(close - open - 1);
  if (length >= name_size) length = name_size - 1;
  memcpy(name, open + 1, length);
  name[length] = '\0';
  char state;
  int ppid;
  if (sscanf(close + 2, "%c %d", &state, &ppid) != 2) return -1;
  return (pid_t)ppid;
}

static int is_descendant(pid_t pid, pid_t ancestor) {
  char name[64];
  for (int depth = 0; depth < 16 && pid > 1; ++depth) {
    pid_t up = parent_of(pid, name, sizeof name);
    if (up == ancestor) return 1;
    pid = up;
  }
  return 0;
}

static void report_memory(pid_t pid) {
  printf("ui_vmhwm_kib %ld\n", status_kib(pid, "VmHWM"));
  printf("ui_vmrss_kib %ld\n", status_kib(pid, "VmRSS"));
  printf("ui_pss_kib %ld\n", pss_kib(pid));
  long total = 0, total_pss = 0;
  DIR* proc = opendir("/proc");
  struct dirent* entry;
  while (proc != NULL && (entry = readdir(proc)) != NULL) {
    pid_t child = (pid_t)atoi(entry->d_name);
    if (child <= 0 || child == pid || !is_descendant(child, pid)) continue;
    char name[64];
    if (parent_of(child, name, sizeof name) < 0) continue;
    long rss = status_kib(child, "VmRSS");
    long hwm = status_kib(child, "VmHWM");
    long pss = pss_kib(child);
    if (rss < 0) continue;
    total += rss;
    total_pss += pss > 0 ? pss : 0;
    printf("child %s pid=%d vmrss_kib=%ld vmhwm_kib=%ld pss_kib=%ld\n", name, (int)child, rss, hwm, pss);
  }
  if (proc != NULL) closedir(proc);
  printf("children_vmrss_kib %ld\n", total);
  printf("children_pss_kib %ld\n", total_pss);
}

/* Stops the program and waits until nothing of its process group is left,
 * so the next run starts on a quiet machine. */
static void stop(pid_t pid) {
  kill(pid, SIGTERM);
  double deadline = now_ms() + 5000;
  int reaped = 0;
  while (!reaped && now_ms() < deadline) {
    if (waitpid(pid, NULL, WNOHANG) == pid) reaped = 1;
    else sleep_ms(5);
  }
  if (!reaped) {
    kill(pid, SIGKILL);
    waitpid(pid, NULL, 0);
  }
  deadline = now_ms() + 5000;
  while (kill(-pid, 0) == 0 && now_ms() < deadline) sleep_ms(10);
  if (kill(-pid, 0) == 0) kill(-pid, SIGKILL);
}

int main(int argc, char** argv) {
  int want = -1;
  double timeout_ms = 30000, settle_ms = 0;
  int memory = 0;
  int i = 1;
  for (; i < argc; ++i) {
    if (strcmp(argv[i], "--") == 0) {
      ++i;
      break;
    } else if (strcmp(argv[i], "--color") == 0 && i + 1 < argc) {
      want = (int)(strtoul(argv[++i], NULL, 16) & 0xffffff);
    } else if (strcmp(argv[i], "--empty") == 0 && i + 1 < argc && empty_count < 16) {
      empty_colours[empty_count++] = strtoul(argv[++i], NULL, 16) & 0xffffff;
    } else if (strcmp(argv[i], "--timeout-ms") == 0 && i + 1 < argc) {
      timeout_ms = atof(argv[++i]);
    } else if (strcmp(argv[i], "--settle-ms") == 0 && i + 1 < argc) {
      settle_ms = atof(argv[++i]);
    } else if (strcmp(argv[i], "--trace") == 0) {
      trace = 1;
    } else if (strcmp(argv[i], "--memory") == 0) {
      memory = 1;
    } else {
      fprintf(stderr, "unknown option %s\n", argv[i]);
      return 64;
    }
  }
  if (i >= argc) {
    fprintf(stderr, "usage: %s [options] -- program [args...]\n", argv[0]);
    return 64;
  }

  Display* display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "cannot open the X display\n");
    return 1;
  }
  XSetErrorHandler(ignore_x_error);
  Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
  Window root = DefaultRootWindow(display);

  double start = now_ms();
  trace_start = start;
  pid_t pid = fork();
  if (pid < 0) {
    perror("fork");
    return 1;
  }
  if (pid == 0) {
    setpgid(0, 0);
    execvp(argv[i], argv + i);
    perror("exec");
    _exit(127);
  }
  setpgid(pid, pid);

  Window window = 0;
  double mapped = -1, painted = -1;
  while (now_ms() - start < timeout_ms) {
    if (waitpid(pid, NULL, WNOHANG) == pid) {
      fprintf(stderr, "the program ended before its first paint\n");
      return 1;
    }
    if (window == 0) {
      window = find_window(display, root, pid_atom, pid);
      if (window != 0) mapped = now_ms() - start;
    }
    if (window != 0 && shows_page(display, window, want)) {
      painted = now_ms() - start;
      break;
    }
    sleep_ms(2);
  }

  int code = 0;
  if (painted < 0) {
    if (window == 0) fprintf(stderr, "no window of pid %d within %.0f ms\n", (int)pid, timeout_ms);
    else fprintf(stderr, "no page frame within %.0f ms (window mapped at %.1f ms, last pixel %#lx)\n", timeout_ms, mapped, last_pixel);
    code = 2;
  } else {
    printf("window_mapped_ms %.1f\n", mapped);
    printf("first_paint_ms %.1f\n", painted);
    if (settle_ms > 0) sleep_ms(settle_ms);
    if (memory) report_memory(pid);
  }
  fflush(stdout);
  stop(pid);
  XCloseDisplay(display);
  return code;
}
