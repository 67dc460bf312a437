#include "updater/install.hpp"

#include <filesystem>

#include "common/temp_directory.hpp"
#include "updater/download.hpp"
#include "updater/installer.hpp"
#include "updater/minisign.hpp"

namespace ovra::updater {

UpdateError fetch_and_install_release(const AvailableUpdate& update, const ChunkCallback& on_chunk,
                                      const DownloadFinishedCallback& on_finished) {
    // The signature is made ready first, so that its digest is computed as the
    // bytes arrive rather than in a second pass over the whole release; an
    // installer is written out as they arrive as well. Without a temporary
    // directory nothing is staged, and the installer start reports it.
    ReleaseSignatureCheck check(update.signature, update.settings.pubkey);
    std::error_code no_temp;
    const std::filesystem::path temp_parent = system_temp_directory(no_temp);
    std::optional<InstallerStaging> staging;
    if (!no_temp) staging.emplace(temp_parent, update.product_name, update.version);
    auto release =
        download_release(update, on_chunk, on_finished, [&](std::span<const std::uint8_t> bytes) {
            check.update(bytes);
            if (staging) staging->write(bytes);
        });
    if (!release) return std::move(release).error();
    // Nothing is started, and nothing staged is kept, before the signature holds.
    if (auto verified = check.finish(*release); !verified) return std::move(verified).error();
    return run_installer(*release, update,
                         staging ? staging->finish(release->size()) : std::nullopt);
}

}  // namespace ovra::updater
