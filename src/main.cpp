#include "client/startup.hpp"
#include "shell/gtk/make_backend.hpp"

// The process entry: it picks the platform; everything else is the start-up's.
int main() {
    ovra::run(ovra::shell::gtk::make_backend());
    return 0;
}
