// The render path: the user's GSK_RENDERER first, else whether GL would run on
// a GPU, judged from fake /dev/dri and /sys/class/drm folders.
#include "shell/gtk/render_path.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace ovra::shell::gtk {
namespace {

namespace fs = std::filesystem;

// The cases show that a non-empty GSK_RENDERER value decides on its own and hardware_gl is then
// ignored. Only the exact "cairo" gives the CPU path; "gl", "vulkan" and even "Cairo" give the GPU
// path, including on a machine without a GPU. Only nullopt or "" fall back to hardware_gl.
TEST(RenderPath, TheUsersRendererDecidesElseTheHardware) {
    struct Case {
        const char* why;
        // nullopt means the variable is unset. An empty string_view is treated the same way.
        std::optional<std::string_view> user;
        bool hardware_gl;
        RenderPath expected;
    };
    const Case cases[] = {
        {"no GPU: CPU path", std::nullopt, false, RenderPath::cpu},
        {"a GPU: GPU path", std::nullopt, true, RenderPath::gpu},
        {"an empty variable counts as unset", "", false, RenderPath::cpu},
        {"the user's cairo on a GPU machine", "cairo", true, RenderPath::cpu},
        {"the user's GL renderer without a GPU", "gl", false, RenderPath::gpu},
        {"any other renderer of the user's", "vulkan", false, RenderPath::gpu},
        {"renderer names are GTK's, case and all", "Cairo", false, RenderPath::gpu},
    };
    // Streaming c.why into the expectation tells a failure apart from the other cases in the same
    // loop.
    for (const auto& c : cases) {
        EXPECT_EQ(choose_render_path(c.user, c.hardware_gl), c.expected) << c.why;
    }
}

// One fake machine: device nodes in dev/dri, each render node's driver as the
// sysfs link that the kernel makes.
class FakeDrm : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp rewrites the six X's in place and creates the directory, so the pattern must be
        // a writable array and not a string literal.
        char pattern[] = "/tmp/render-path-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        // hardware_gl_available reads this variable from the process environment. It is cleared
        // before and after each test, so a value left by the outer shell or by
        // MesasSoftwareSwitchWinsOverAGpu cannot change another test's result.
        unsetenv("LIBGL_ALWAYS_SOFTWARE");
    }
    void TearDown() override {
        // remove_all deletes the whole tree under root_, including the driver links themselves,
        // which point outside it.
        fs::remove_all(root_);
        unsetenv("LIBGL_ALWAYS_SOFTWARE");
    }
    // `driver` empty: a node without a driver link.
    void node(const std::string& name, const std::string& driver) {
        fs::create_directories(dev());
        // The entry under dev/dri only has to exist as a file; its content is never read by the
        // test.
        std::ofstream(dev() + "/" + name).put('\n');
        const std::string device = sys() + "/" + name + "/device";
        fs::create_directories(device);
        if (!driver.empty()) {
            // The link is deliberately dangling. It resolves from sys/class/drm/<name>/device up
            // four levels to root_/sys/bus/pci/drivers/<driver>, which is never created. The tests
            // show the driver is judged by the link's last component, so amdgpu counts and vgem
            // does not.
            fs::create_symlink("../../../../bus/pci/drivers/" + driver, device + "/driver");
        }
    }
    // The fake tree is passed as explicit roots, so the real /dev/dri and /sys/class/drm are never
    // consulted.
    bool available() const { return hardware_gl_available(dev(), sys()); }
    std::string dev() const { return root_ + "/dev/dri"; }
    std::string sys() const { return root_ + "/sys/class/drm"; }

    std::string root_;
};

TEST_F(FakeDrm, NoDriFolderMeansNoHardwareGl) {
    EXPECT_FALSE(available());
}

// A card node with a real GPU driver is still not enough; without a renderD node the answer is
// false.
TEST_F(FakeDrm, ADisplayOnlyCardIsNoRenderNode) {
    node("card0", "i915");
    EXPECT_FALSE(available());
}

// A software driver on a card node, a software driver on a render node, and a render node with no
// driver link all leave the result false.
TEST_F(FakeDrm, RenderNodesOfSoftwareDriversOrWithoutADriverDoNotCount) {
    node("card0", "vkms");
    node("renderD128", "vgem");
    node("renderD129", "");
    EXPECT_FALSE(available());
}

TEST_F(FakeDrm, AGpusRenderNodeAmongOthersCounts) {
    node("card0", "amdgpu");
    node("renderD128", "vgem");
    node("renderD129", "amdgpu");
    EXPECT_TRUE(available());
}

// The same i915 render node is checked under each value, with setenv overwriting the previous one.
// "1" and "true" force false, while "0", "false" and "" leave the GPU counted.
TEST_F(FakeDrm, MesasSoftwareSwitchWinsOverAGpu) {
    node("renderD128", "i915");
    const std::vector<std::pair<const char*, bool>> values = {
        {"1", false}, {"true", false}, {"0", true}, {"false", true}, {"", true}};
    for (const auto& [value, expected] : values) {
        setenv("LIBGL_ALWAYS_SOFTWARE", value, 1);
        EXPECT_EQ(available(), expected) << "LIBGL_ALWAYS_SOFTWARE=" << value;
    }
}

}  // namespace
}  // namespace ovra::shell::gtk
