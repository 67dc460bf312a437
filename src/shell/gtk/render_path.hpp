// Which way the windows draw: on the GPU (GTK's GL renderer, WebKit's
// accelerated compositing) or on the CPU (GTK's cairo renderer, WebKit without
// compositing). Without a GPU, Mesa runs GL on the CPU (llvmpipe), and the GPU
// path then costs about twice the memory of the CPU path for the same speed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ovra::shell::gtk {

enum class RenderPath { gpu, cpu };

// The user's own GSK_RENDERER decides when it is set: "cairo" is the CPU path,
// any other renderer the GPU path. Otherwise the GPU path needs hardware GL.
RenderPath choose_render_path(std::optional<std::string_view> user_gsk_renderer, bool hardware_gl);

// Whether GL would run on a GPU: Mesa's LIBGL_ALWAYS_SOFTWARE is not set, and a
// DRM render node is driven by a GPU's kernel driver. Without one, Mesa falls
// back to llvmpipe. Reads two folders; loads no GL.
bool hardware_gl_available(const std::string& dev_dri = "/dev/dri",
                           const std::string& sys_class_drm = "/sys/class/drm");

}  // namespace ovra::shell::gtk
