// Replaced by the libcurl HTTP client.
#include "shell/plugins.h"
#include "config/permission_state.h"

namespace qvl::shell::plugins {
namespace {
class HttpPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "http"; }
  bool handle(const config::AdmittedCall&, Invocation&) override { return false; }
};
}  // namespace
std::unique_ptr<Plugin> http() { return std::make_unique<HttpPlugin>(); }
}  // namespace qvl::shell::plugins
