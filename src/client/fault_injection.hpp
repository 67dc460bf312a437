// Test builds only (OVRA_FAULT_INJECTION): lets the end-to-end tests force the
// start-up's failure paths. The shipped client has no such switch.
#pragma once

#include <cstdlib>
#include <cstring>

namespace ovra {

inline bool fault_requested(const char* name) {
    const char* wanted = std::getenv("OVRA_TEST_FAULT");
    return wanted != nullptr && std::strcmp(wanted, name) == 0;
}

}  // namespace ovra
