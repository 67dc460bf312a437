#include "common/start_environment.hpp"

extern char** environ;

namespace ovra {
namespace {

std::vector<std::string> copy_of_environment() {
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry) entries.emplace_back(*entry);
    return entries;
}

// Taken while the program's static objects are made, ahead of main and of
// every setenv of the client's own.
[[maybe_unused]] const char* const* const kTakenAtLoad = start_environment_block();

}  // namespace

const std::vector<std::string>& start_environment() {
    static const std::vector<std::string> entries = copy_of_environment();
    return entries;
}

char* const* start_environment_block() {
    static const std::vector<char*> block = [] {
        std::vector<char*> pointers;
        for (const std::string& entry : start_environment())
            pointers.push_back(const_cast<char*>(entry.c_str()));
        pointers.push_back(nullptr);
        return pointers;
    }();
    return block.data();
}

}  // namespace ovra
