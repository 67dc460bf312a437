#include "shell/gtk/render_path.hpp"

#include <dirent.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace ovra::shell::gtk {
namespace {

// Kernel drivers that give a render node without a GPU behind it: Mesa draws
// for them in software.
bool is_software_driver(std::string_view driver) {
    static constexpr std::string_view kSoftware[] = {"vgem", "vkms"};
    for (const auto name : kSoftware) {
        if (driver == name) return true;
    }
    return false;
}

// The name of the kernel driver of one DRM node, from its sysfs device link;
// empty when there is none.
std::string driver_of(const std::string& sys_class_drm, const char* node) {
    const std::string link = sys_class_drm + "/" + node + "/device/driver";
    char target[PATH_MAX];
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0) return "";
    target[length] = '\0';
    const char* slash = std::strrchr(target, '/');
    return slash ? slash + 1 : target;
}

}  // namespace

RenderPath choose_render_path(std::optional<std::string_view> user_gsk_renderer, bool hardware_gl) {
    if (user_gsk_renderer && !user_gsk_renderer->empty()) {
        return *user_gsk_renderer == "cairo" ? RenderPath::cpu : RenderPath::gpu;
    }
    return hardware_gl ? RenderPath::gpu : RenderPath::cpu;
}

bool hardware_gl_available(const std::string& dev_dri, const std::string& sys_class_drm) {
    if (const char* software = std::getenv("LIBGL_ALWAYS_SOFTWARE");
        software && *software && std::strcmp(software, "0") != 0 &&
        std::strcmp(software, "false") != 0) {
        return false;
    }
    DIR* folder = opendir(dev_dri.c_str());
    if (folder == nullptr) return false;
    bool found = false;
    while (const dirent* entry = readdir(folder)) {
        if (std::strncmp(entry->d_name, "renderD", 7) != 0) continue;
        const std::string driver = driver_of(sys_class_drm, entry->d_name);
        if (!driver.empty() && !is_software_driver(driver)) {
            found = true;
            break;
        }
    }
    closedir(folder);
    return found;
}

}  // namespace ovra::shell::gtk
