/*
 * Builds the shell's download policy: is_product_address gates saving, and a notice names each
 * arrived file.
 */
#include "client/downloads.hpp"

#include "client/host_rule.hpp"

namespace ovra {

std::pair<std::string, std::string> download_arrived_notice(const std::string& file_name) {
    // Title first, then a body quoting the name.
    return {"Download concluído", "\"" + file_name + "\" foi salvo na pasta de downloads."};
}

shell::DownloadPolicy download_policy() {
    shell::DownloadPolicy policy;
    policy.allow = is_product_address;
    policy.fallback_name = std::string(DOWNLOAD_FALLBACK_NAME);
    policy.arrived = download_arrived_notice;
    return policy;
}

}  // namespace ovra
