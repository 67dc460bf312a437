#include <utility>

#include "shell/shell.hpp"

namespace ovra::shell {

void AppBuilder::add_plugin(std::unique_ptr<Plugin> plugin) {
    if (!plugin) return;
    for (auto& existing : plugins_) {
        if (existing->name() == plugin->name()) {
            existing = std::move(plugin);  // same name: the later one takes the earlier's place
            return;
        }
    }
    plugins_.push_back(std::move(plugin));
}

AppBuilder new_app_builder() {
    return AppBuilder{};
}

}  // namespace ovra::shell
