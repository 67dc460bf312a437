// Runs with the web-view tests' UBSan options (halt_on_error=1 and their suppressions): a
// report that the suppressions do not match ends the program here.
#include <gtest/gtest.h>

#include <memory>

extern "C" bool toolkit_like_drop_watched_owner();

namespace {

TEST(ToolkitSuppression, ReleaseFromALibraryWithoutRttiIsNotReported) {
    // The program's own copy of the release path must exist for the toolkit's call to land
    // in it: a watched object of our own takes the same path first.
    auto owner = std::make_shared<int>(1);
    std::weak_ptr<int> watcher = owner;
    owner.reset();
    EXPECT_TRUE(watcher.expired());
    EXPECT_TRUE(toolkit_like_drop_watched_owner());
}

}  // namespace
