// Lets a headless test program link code that calls run_app. Kept in its own
// file so that it is only pulled in when no real backend is linked first.
#include "shell/testing/fake_backend.hpp"

namespace ovra::shell {

std::unique_ptr<Backend> make_platform_backend() {
    return std::make_unique<testing::FakeBackend>();
}

}  // namespace ovra::shell
