#include "shell/plugins/updater/updater_plugin.hpp"

#include <cstdio>
#include <optional>

#include "common/process.hpp"

#include "updater/settings.hpp"

namespace ovra::shell {
namespace {

constexpr std::string_view kUpdaterPluginName = "updater";

class UpdaterPlugin final : public Plugin {
  public:
    std::string_view name() const override { return kUpdaterPluginName; }

    // The settings are read once, here, so that an unusable endpoint stops the
    // application from being built rather than surfacing at the first check.
    Result<void, ShellError> initialize(const AppHandle& app,
                                        const nlohmann::ordered_json* settings) override {
        auto read = updater::read_updater_settings(settings);
        if (!read) return fail(ShellError{ShellErrorKind::Plugin, read.error().to_string()});
        settings_ = std::move(read).value();
        return Ok{};
    }

    const std::optional<updater::UpdaterSettings>& settings() const { return settings_; }

  private:
    std::optional<updater::UpdaterSettings> settings_;
};

}  // namespace

std::unique_ptr<Plugin> updater_plugin() {
    return std::make_unique<UpdaterPlugin>();
}

Result<updater::UpdateChecker, updater::UpdateError> get_update_checker(const AppHandle& app) {
    const auto* plugin = app.plugin_as<UpdaterPlugin>(kUpdaterPluginName);
    if (!plugin || !plugin->settings())
        return fail(updater::UpdateError{updater::UpdateErrorKind::Environment,
                                         "the updater plug-in is not registered"});
    const ApplicationDescription& description = app.description();

    updater::CheckerInputs inputs;
    inputs.settings = *plugin->settings();
    inputs.current_version = description.package.version;
    inputs.args = current_program_arguments();
    inputs.product_name = description.config.product_name;
    inputs.executable = current_executable_path().transform_error([](const std::error_code& error) {
        return updater::UpdateError{updater::UpdateErrorKind::Environment, error.message()};
    });
    inputs.installer_kind = updater::current_installer_kind();
    // What the shell would lose when the installer start ends the process:
    // buffered console output.
    inputs.cleanup = [] { std::fflush(nullptr); };
    return updater::make_update_checker(std::move(inputs));
}

}  // namespace ovra::shell
