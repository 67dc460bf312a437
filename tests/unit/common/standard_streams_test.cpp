#include "common/standard_streams.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ovra {
namespace {

// In a child, so the test's own streams stay as they are.
TEST(StandardStreams, AMissingStreamIsNotHandedToTheNextFile) {
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        close(1);
        close(2);
        reserve_standard_streams();
        const int fd = open("/dev/zero", O_RDONLY);
        _exit(fd > 2 && fcntl(1, F_GETFD) != -1 && fcntl(2, F_GETFD) != -1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace ovra
