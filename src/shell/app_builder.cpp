#include <utility>

#include "shell/backend.hpp"
#include "shell/shell.hpp"

namespace ovra::shell {

// Out of line: the builder holds a Backend, which shell.hpp only declares.
AppBuilder::AppBuilder() = default;
AppBuilder::~AppBuilder() = default;
AppBuilder::AppBuilder(AppBuilder&&) noexcept = default;
AppBuilder& AppBuilder::operator=(AppBuilder&&) noexcept = default;

void AppBuilder::set_backend(std::unique_ptr<Backend> backend) {
    backend_ = std::move(backend);
}

std::unique_ptr<Backend> AppBuilder::take_backend() {
    return std::move(backend_);
}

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
