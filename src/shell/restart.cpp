// Restarting the program: a fresh process from the same executable and
// arguments, then this one ends.
#include "common/process.hpp"
#include "shell/app_core.hpp"

namespace ovra::shell {

void AppHandle::restart_application() const {
    // A copy that could not be started cannot be reported anywhere useful:
    // this process ends either way, as a restart promises.
    (void)start_copy_of_current_program();
    end_process(0);
}

}  // namespace ovra::shell
