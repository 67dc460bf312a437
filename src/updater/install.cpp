#include "updater/install.hpp"

#include "updater/download.hpp"
#include "updater/installer.hpp"
#include "updater/minisign.hpp"

namespace ovra::updater {

UpdateError fetch_and_install_release(const AvailableUpdate& update, const ChunkCallback& on_chunk,
                                      const DownloadFinishedCallback& on_finished) {
    // The signature is made ready first, so that its digest is computed as the
    // bytes arrive rather than in a second pass over the whole release.
    ReleaseSignatureCheck check(update.signature, update.settings.pubkey);
    auto release =
        download_release(update, on_chunk, on_finished,
                         [&check](std::span<const std::uint8_t> bytes) { check.update(bytes); });
    if (!release) return std::move(release).error();
    // Nothing reaches the disk before the signature holds.
    if (auto verified = check.finish(*release); !verified) return std::move(verified).error();
    return run_installer(*release, update);
}

}  // namespace ovra::updater
