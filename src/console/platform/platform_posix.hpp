// The POSIX layer's state, and the system calls it makes as a table: the
// real ones in a run, scripted ones in the layer's tests, which decide what
// each call returns (EAGAIN, 0, EINTR, EIO, a short count, bytes that
// vanished, a stop) without racing a real descriptor. platform.hpp includes
// it.
#pragma once

#include <cstddef>
#include <ctime>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <termios.h>

struct posix_calls {
    ssize_t (*read)(int fd, void* data, std::size_t size);
    ssize_t (*write)(int fd, const void* data, std::size_t size);
    int (*poll)(pollfd* fds, nfds_t count, int timeout);
    int (*tcgetattr)(int fd, termios* settings);
    // ioctl(fd, FIONREAD, count): what the terminal holds ready to read.
    int (*bytes_ready)(int fd, int* count);
    int (*nanosleep)(const timespec* pause, timespec* left);
    // fcntl(fd, F_GETFL): the open file's status flags (O_NONBLOCK), or -1.
    int (*status_flags)(int fd);
    // sigaction(2): how a signal is handled from now on.
    int (*set_signal_action)(int signal, const struct sigaction* action, struct sigaction* previous);
};

struct standard_streams {
    // Standard input is a terminal: its mode is asked at every read.
    bool terminal = false;
    // The system calls made on them.
    const posix_calls* calls = nullptr;
};

// Standard input and output through these calls, learnt as
// prepare_standard_streams() learns them with the real ones.
standard_streams prepare_standard_streams(const posix_calls& calls);
