// A process started without standard input, output or error would hand those
// descriptor numbers to the next file it opens, and console lines would land
// in that file (a downloaded installer, say). Parking /dev/null on them keeps
// "no stream" meaning "the lines go nowhere".
#pragma once

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace ovra {

inline void reserve_standard_streams() {
#ifndef _WIN32
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // open() takes the lowest free number, which is this one.
            if (open("/dev/null", O_RDWR) == -1) return;
        }
    }
#endif
}

}  // namespace ovra
