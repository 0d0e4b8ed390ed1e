#include "shell/common/bridge_call.h"

#include <exception>
#include <optional>
#include <utility>

#include "lib/utf8.h"

namespace qvl::shell {
namespace {

// A text field of a message, or nothing when it is missing or not text.
std::optional<std::string> text_field(const Json& message, const char* key) {
  if (!message.is_object()) return std::nullopt;
  auto it = message.find(key);
  if (it == message.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

Result<PageCall> read_page_call(std::string_view message_json, std::string_view token, bool from_own_page) {
  Json parsed = Json::parse(message_json.begin(), message_json.end(), nullptr, false);
  // Page strings may hold lone UTF-16 surrogates, which a strict reader
  // refuses; they are read as U+FFFD rather than refusing the whole call.
  if (parsed.is_discarded()) parsed = Json::parse(json_text_lossy(message_json), nullptr, false);
  std::optional<std::string> command = text_field(parsed, "cmd");
  const bool trusted = from_own_page && !token.empty() && text_field(parsed, "token") == token;
  // An empty name is still a name: it is routed and answered as unknown.
  if (!trusted || !command) return Error{config::not_allowed_text(command.value_or(""))};
  PageCall call{std::move(*command), Json::object()};
  if (auto args = parsed.find("args"); args != parsed.end()) call.args = std::move(*args);
  return call;
}

void route_call(const config::PermissionState& permissions, std::span<const std::unique_ptr<Plugin>> plugins,
                const CommandHandler& handler, Invocation& invocation) {
  // Copied: a handler may move the invocation away.
  const std::string command = invocation.command();
  // Only pages of our own origin reach this point (the bridge refuses the rest).
  const config::CallSite site{invocation.window_label(), invocation.window_label(), config::Origin::local_page()};
  auto admitted = config::admit_call(permissions, command, site);
  if (!admitted) return invocation.reject(admitted.error());

  const config::AdmittedCall& call = admitted.value();
  bool handled = false;
  try {
    if (call.own_command) {
      handled = handler && handler(invocation);
    } else {
      for (const auto& plugin : plugins) {
        if (plugin->name() == call.plugin) {
          handled = plugin->handle(call, invocation);
          break;
        }
      }
    }
  } catch (const Json::exception& error) {
    // The only JSON a handler reads is the call's arguments: arguments of an
    // unexpected shape must never take the launcher down.
    if (!invocation.answered()) invocation.reject("invalid args for command " + command + ": " + error.what());
    return;
  } catch (const std::exception& error) {
    // Any other failure of a command's body is not the arguments' fault.
    if (!invocation.answered()) invocation.reject("command " + command + " failed: " + error.what());
    return;
  }
  if (!handled && !invocation.answered()) invocation.reject(config::not_found_text(command));
}

}  // namespace qvl::shell
