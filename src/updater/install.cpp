#include "updater/install.hpp"

#include "updater/download.hpp"
#include "updater/installer.hpp"
#include "updater/minisign.hpp"

namespace ovra::updater {

Result<void, UpdateError> fetch_and_install_release(const AvailableUpdate& update,
                                                    const ChunkCallback& on_chunk,
                                                    const DownloadFinishedCallback& on_finished) {
    auto release = download_release(update, on_chunk, on_finished);
    if (!release) return fail(std::move(release).error());
    // Nothing reaches the disk before the signature holds.
    if (auto verified =
            verify_release_signature(*release, update.signature, update.settings.pubkey);
        !verified) {
        return fail(std::move(verified).error());
    }
    return run_installer(*release, update);
}

}  // namespace ovra::updater
