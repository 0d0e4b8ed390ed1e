/* The floor of this stack: a bare GTK 3 + WebKitGTK window, the launcher's
 * size, showing one small static page from a custom scheme. Nothing else:
 * no asset table, no bridge, no context thread. Cold start and memory of the
 * launcher are measured against this program. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string.h>

static const char kPage[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>bare</title>"
    "<style>html,body{margin:0;height:100%;background:#0b0713}</style>"
    "</head><body></body></html>";

static void serve_page(WebKitURISchemeRequest* request, gpointer user_data) {
  (void)user_data;
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, (gssize)strlen(kPage), NULL);
  webkit_uri_scheme_request_finish(request, stream, (gint64)strlen(kPage), "text/html");
  g_object_unref(stream);
}

static gboolean quit_cb(GtkWidget* widget, GdkEvent* event, gpointer data) {
  (void)widget;
  (void)event;
  (void)data;
  gtk_main_quit();
  return FALSE;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);

  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "bare", serve_page, NULL, NULL);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "QVL bare webview");
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);

  GtkWidget* view = webkit_web_view_new_with_context(context);
  gtk_widget_set_size_request(view, 1200, 800);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "delete-event", G_CALLBACK(quit_cb), NULL);

  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
