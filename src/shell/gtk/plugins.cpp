// The platform facilities registered at start-up. Their commands reach them
// only after the permission check of the bridge.
#include "shell/plugins.h"

namespace qvl::shell::plugins {
namespace {

class NamedPlugin final : public Plugin {
 public:
  explicit NamedPlugin(std::string_view name) : name_(name) {}
  std::string_view name() const override { return name_; }
  bool handle(std::string_view, Invocation&) override { return false; }

 private:
  std::string_view name_;
};

}  // namespace

std::unique_ptr<Plugin> process() { return std::make_unique<NamedPlugin>("shell"); }
std::unique_ptr<Plugin> http() { return std::make_unique<NamedPlugin>("http"); }
std::unique_ptr<Plugin> dialog() { return std::make_unique<NamedPlugin>("dialog"); }

}  // namespace qvl::shell::plugins
