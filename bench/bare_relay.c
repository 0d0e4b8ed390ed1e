/* The floor of the status-line relay: a bare GTK 3 + WebKitGTK window whose
 * page counts lines, fed by a program's standard output in batches of 4,096
 * lines per script call (a JSON array text as the call's argument, at most
 * one call in flight). A reader thread cuts the lines and builds the batches;
 * the main loop hands them to the page.
 *
 *   bare_relay PROGRAM
 *
 * Prints "lines N", "ms T" (from the program's start to the end of the last
 * delivery), "ui_cpu_s S" and "web_cpu_s S" (CPU of this process and of its
 * web process over the same span) and "page {...}": the count and whether
 * the last line arrived right, as the page saw them. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#define BATCH_LINES 4096

static WebKitWebView* view;
static GAsyncQueue* batches;  /* GString* of a JSON array; an empty one marks the end */
static gboolean in_flight;
static gboolean reading_done;
static long total_lines;
static gint64 start_us;
static double start_cpu;
static GString* last_line;

static double cpu_seconds(void) {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

/* CPU seconds of this process's WebKit web process so far (its child named
 * WebKitWebProces), or -1. */
static double web_process_cpu_seconds(void) {
  GDir* dir = g_dir_open("/proc", 0, NULL);
  if (dir == NULL) return -1;
  const char* name;
  double seconds = -1;
  while ((name = g_dir_read_name(dir)) != NULL) {
    char path[64];
    char* text = NULL;
    snprintf(path, sizeof path, "/proc/%s/stat", name);
    if (!g_file_get_contents(path, &text, NULL, NULL)) continue;
    char* close = strrchr(text, ')');
    char* open = strchr(text, '(');
    int parent = 0;
    unsigned long utime = 0, stime = 0;
    if (open && close && strncmp(open + 1, "WebKitWebProces", 15) == 0 &&
        sscanf(close + 2, "%*c %d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &parent, &utime, &stime) == 3 &&
        parent == getpid()) {
      seconds = (utime + stime) / (double)sysconf(_SC_CLK_TCK);
    }
    g_free(text);
  }
  g_dir_close(dir);
  return seconds;
}

static double start_web_cpu;

static void append_json_string(GString* out, const char* text, size_t length) {
  g_string_append_c(out, '"');
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = (unsigned char)text[i];
    if (c == '"' || c == '\\') {
      g_string_append_c(out, '\\');
      g_string_append_c(out, (char)c);
    } else if (c == '\n') {
      g_string_append(out, "\\n");
    } else if (c < 0x20) {
      g_string_append_printf(out, "\\u%04x", c);
    } else {
      g_string_append_c(out, (char)c);
    }
  }
  g_string_append_c(out, '"');
}

static gboolean deliver_idle(gpointer data);

/* Each batch pushed schedules one hand-over on the main loop. */
static gpointer read_lines(gpointer data) {
  FILE* input = fdopen(GPOINTER_TO_INT(data), "r");
  char* line = NULL;
  size_t capacity = 0;
  ssize_t length;
  GString* batch = NULL;
  int in_batch = 0;
  while ((length = getline(&line, &capacity, input)) > 0) {
    if (batch == NULL) batch = g_string_new("[");
    if (in_batch > 0) g_string_append_c(batch, ',');
    append_json_string(batch, line, (size_t)length);
    if (++in_batch == BATCH_LINES) {
      g_string_append_c(batch, ']');
      g_async_queue_push(batches, batch);
      g_idle_add(deliver_idle, NULL);
      batch = NULL;
      in_batch = 0;
    }
    ++total_lines;
    g_string_assign(last_line, line);
  }
  if (batch != NULL) {
    g_string_append_c(batch, ']');
    g_async_queue_push(batches, batch);
  }
  g_async_queue_push(batches, g_string_new(""));
  g_idle_add(deliver_idle, NULL);
  free(line);
  fclose(input);
  return NULL;
}

static void deliver_next(void);

static gboolean deliver_idle(gpointer data) {
  (void)data;
  deliver_next();
  return G_SOURCE_REMOVE;
}

static void report_cb(GObject* source, GAsyncResult* result, gpointer data) {
  (void)data;
  gint64 end_us = GPOINTER_TO_SIZE(g_object_get_data(source, "end-us"));
  double end_cpu = *(double*)g_object_get_data(source, "end-cpu");
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, NULL);
  char* json = value ? jsc_value_to_json(value, 0) : g_strdup("null");
  printf("lines %ld\nms %.1f\nui_cpu_s %.3f\nweb_cpu_s %.2f\npage %s\n", total_lines, (end_us - start_us) / 1000.0,
         end_cpu - start_cpu, web_process_cpu_seconds() - start_web_cpu, json);
  fflush(stdout);
  g_free(json);
  if (value) g_object_unref(value);
  gtk_main_quit();
}

static void delivered_cb(GObject* source, GAsyncResult* result, gpointer data) {
  (void)data;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, NULL);
  if (value) g_object_unref(value);
  in_flight = FALSE;
  deliver_next();
}

static void deliver_next(void) {
  if (in_flight || reading_done) return;
  GString* batch = g_async_queue_try_pop(batches);
  if (batch == NULL) return;
  if (batch->len == 0) {
    g_string_free(batch, TRUE);
    reading_done = TRUE;
    static double end_cpu;
    end_cpu = cpu_seconds();
    g_object_set_data(G_OBJECT(view), "end-us", GSIZE_TO_POINTER((gsize)g_get_monotonic_time()));
    g_object_set_data(G_OBJECT(view), "end-cpu", &end_cpu);
    char* expected = g_strescape(last_line->str, NULL);
    char* script = g_strdup_printf("JSON.stringify({count: window.count, lastOk: window.last === \"%s\"})", expected);
    webkit_web_view_evaluate_javascript(view, script, -1, NULL, NULL, NULL, report_cb, NULL);
    g_free(script);
    g_free(expected);
    return;
  }
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&arguments, "{sv}", "batch",
                        g_variant_new_take_string(g_string_free(batch, FALSE)));
  static const char body[] = "window.deliver(JSON.parse(batch));";
  in_flight = TRUE;
  webkit_web_view_call_async_javascript_function(view, body, -1, g_variant_builder_end(&arguments), NULL, NULL, NULL,
                                                 delivered_cb, NULL);
}

static void loaded_cb(WebKitWebView* web_view, WebKitLoadEvent event, gpointer program) {
  (void)web_view;
  if (event != WEBKIT_LOAD_FINISHED) return;
  char* argv[] = {program, NULL};
  int out = -1;
  start_us = g_get_monotonic_time();
  start_cpu = cpu_seconds();
  start_web_cpu = web_process_cpu_seconds();
  GError* error = NULL;
  if (!g_spawn_async_with_pipes(NULL, argv, NULL, G_SPAWN_DEFAULT, NULL, NULL, NULL, NULL, &out, NULL, &error)) {
    fprintf(stderr, "cannot start %s: %s\n", (char*)program, error->message);
    exit(1);
  }
  g_thread_new("reader", read_lines, GINT_TO_POINTER(out));
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: bare_relay PROGRAM\n");
    return 2;
  }
  gtk_init(&argc, &argv);
  batches = g_async_queue_new();
  last_line = g_string_new("");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(view, "load-changed", G_CALLBACK(loaded_cb), argv[1]);
  webkit_web_view_load_html(view,
                            "<!doctype html><html><body style='background:#0b0713'><script>"
                            "window.count = 0; window.last = '';"
                            "const handler = (e) => { window.count++; window.last = e.payload; };"
                            "window.deliver = (lines) => { for (const payload of lines) handler({ event: 'sidecar-log', payload }); };"
                            "</script></body></html>",
                            "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
