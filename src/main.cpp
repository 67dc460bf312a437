#include "client/startup.hpp"

// The process entry: everything else is the start-up's.
int main() {
    ovra::run();
    return 0;
}
