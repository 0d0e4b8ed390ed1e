#pragma once
// The platform-neutral half of the command bridge: reading a page message
// into a call, and routing the call through the permission check to the
// host's dispatcher or to a plugin. The toolkit's bridge only moves the
// message text in and the answer out.
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "config/permission_state.h"
#include "lib/result.h"
#include "shell/shell.h"

namespace qvl::shell {

// One call as the page's bridge script sends it:
// {"cmd": <name>, "args": <argument object>, "token": <the bridge's secret>}.
struct PageCall {
  std::string command;
  Json args;  // an empty object when the message has none
};

// The call in `message_json`, or the refusal text ("Command <name> not allowed
// by ACL") when the message is not a call from our own page: not a JSON
// object, no command name, or a missing or wrong token.
Result<PageCall> read_page_call(std::string_view message_json, std::string_view token, bool from_own_page);

// Runs one call of a page of our own origin: the permission check, then the
// dispatcher (own commands) or the plugin the name names. Every path answers
// the invocation exactly once, now or later from the command's own task; a
// command that throws is answered with an error instead of ending the launcher.
void route_call(const config::PermissionState& permissions, std::span<const std::unique_ptr<Plugin>> plugins,
                const CommandHandler& handler, Invocation& invocation);

}  // namespace qvl::shell
