// Keeps the window on our own origin: the page may change its path freely
// (its router does), but nothing else is ever loaded into the window or into
// a frame of it, and no new window is opened.
#include <cstring>
#include <string_view>

#include "shell/gtk/gtk_shell.h"

namespace qvl::shell::gtk {

bool is_own_origin(std::string_view uri) {
  const std::string_view origin = kOrigin;
  if (!uri.starts_with(origin)) return false;
  const std::string_view rest = uri.substr(origin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

namespace {

gboolean decide_policy_cb(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      const char* uri = webkit_uri_request_get_uri(request);
      if (uri != nullptr && (is_own_origin(uri) || std::strcmp(uri, "about:blank") == 0)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void guard_navigation(Shell&, WebKitWebView* web_view) {
  g_signal_connect(web_view, "decide-policy", G_CALLBACK(decide_policy_cb), nullptr);
}

}  // namespace qvl::shell::gtk
