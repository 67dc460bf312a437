// The opener, notification and dialog plug-ins. They are registered under their
// names so that registration order and replacement hold; their commands and
// page scripts arrive with the page bridge.
#include <string_view>

#include "shell/plugins/plugins.hpp"

namespace ovra::shell {
namespace {

class NamedPlugin : public Plugin {
  public:
    explicit NamedPlugin(std::string_view name) : name_(name) {}
    std::string_view name() const override { return name_; }

  private:
    std::string_view name_;
};

class OpenerPlugin : public NamedPlugin {
  public:
    explicit OpenerPlugin(OpenerOptions options) : NamedPlugin("opener"), options_(options) {}
    // TODO(bridge): the link-click page script when options_.link_click_script, and open_url.
  private:
    OpenerOptions options_;
};

}  // namespace

std::unique_ptr<Plugin> opener_plugin(OpenerOptions options) {
    return std::make_unique<OpenerPlugin>(options);
}

std::unique_ptr<Plugin> notification_plugin() {
    return std::make_unique<NamedPlugin>("notification");
}

std::unique_ptr<Plugin> dialog_plugin() {
    return std::make_unique<NamedPlugin>("dialog");
}

}  // namespace ovra::shell
