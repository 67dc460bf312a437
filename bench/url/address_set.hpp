// The address files that url_instructions and url_memory read (addresses.txt and what
// make_realistic_addresses.py writes): one address a line; a line "# base: URL" gives the base
// that relative lines are parsed against; other lines that start with "# " are comments (a line
// "#top" is a relative address).
#pragma once

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace ovra::bench {

struct AddressSet {
    std::vector<std::string> lines;
    std::string base;  // empty without a "# base: " line
};

inline AddressSet load_address_set(const char* file) {
    AddressSet set;
    std::ifstream in(file);
    constexpr std::string_view kBase = "# base: ";
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(kBase, 0) == 0) {
            set.base = line.substr(kBase.size());
        } else if (!line.empty() && line.rfind("# ", 0) != 0) {
            set.lines.push_back(line);
        }
    }
    return set;
}

}  // namespace ovra::bench
