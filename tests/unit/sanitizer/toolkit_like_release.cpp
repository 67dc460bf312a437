// Built without RTTI, like the toolkit: its shared pointers' control blocks carry no type
// information.
#include <memory>

namespace {
struct Watched {
    virtual ~Watched() = default;
};
}  // namespace

// A weak pointer still watches the object, so that dropping the last owner takes
// libstdc++'s out-of-line release path.
extern "C" __attribute__((visibility("default"))) bool toolkit_like_drop_watched_owner() {
    auto owner = std::make_shared<Watched>();
    std::weak_ptr<Watched> watcher = owner;
    owner.reset();
    return watcher.expired();
}
