// Writes the packaged icon files from the same renderer that draws the
// default window icon. Run by hand after changing the picture:
//   ovra_icon_generator <repository>/icons
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

#include "config/window_icon.hpp"
#include "icon_files.hpp"

namespace {

// The file is opened with trunc, so an existing file is replaced. The stream is checked only after
// the write, so a failed open and a failed write both end in the same runtime_error, which main
// reports.
void write_file(const std::string& path, const ovra::tools::Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    // Every file is drawn by the same renderer as the default window icon, converted to the
    // std::function type the encoders take.
    const ovra::tools::Renderer render = ovra::config::render_icon;
    try {
        // The @2x file holds a 256-pixel image, twice the 128 size.
        for (auto [name, size] : {std::pair<const char*, std::uint32_t>{"32x32.png", 32},
                                  {"128x128.png", 128},
                                  {"128x128@2x.png", 256}})
            write_file(dir + "/" + name, ovra::tools::encode_png(size, render(size)));
        // The 256 entry is stored as 0 in the ICO directory by encode_ico.
        write_file(dir + "/icon.ico", ovra::tools::encode_ico({16, 24, 32, 48, 64, 256}, render));
        write_file(dir + "/icon.icns", ovra::tools::encode_icns({{"icp4", 16},
                                                                 {"icp5", 32},
                                                                 {"icp6", 64},
                                                                 {"ic07", 128},
                                                                 {"ic08", 256},
                                                                 {"ic09", 512}},
                                                                render));
    } catch (const std::exception& e) {
        // Any encoding or write error stops the run at that file and keeps the files already
        // written. Exit code 1 tells it apart from the usage error's 2.
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
