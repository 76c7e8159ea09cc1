// Private stand-ins for the three C library symbols that keep an extension with
// the C++ runtime linked in statically from loading on glibc older than 2.36.
//
// The static libstdc++ of GCC 12 on a glibc 2.36 system refers to
//   arc4random              (GLIBC_2.36, from random.o: std::random_device)
//   getentropy              (GLIBC_2.25, from random.o: std::random_device)
//   __libc_single_threaded  (GLIBC_2.32, from the reference counts of the
//                            runtime's strings, locales and exceptions)
// and the linker pulls random.o in through std::__throw_system_error, which any
// std::mutex or std::string error path reaches.  A definition in an object of the
// extension wins over the shared C library's, so with these the extension needs
// nothing newer than glibc 2.17 (tests/python/test_wheels.py checks the version
// needs).  Hidden visibility keeps them inside the extension: the process's own
// symbols of the same names are untouched.
//
// Nothing in the extension uses std::random_device, so the two entropy functions
// are never called; they still keep the C library's contracts.  The flag is held
// at 0 ("maybe more than one thread"): the runtime then always uses atomic
// reference counts, which is what glibc's flag says anyway once a second thread
// has started, as it may in any Python process.
//
// No C library header is included here: <unistd.h> and <stdlib.h> declare the
// real getentropy and arc4random with default visibility.

#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

extern "C" {

long syscall(long number, ...) noexcept;

[[gnu::visibility("hidden")]] char __libc_single_threaded = 0;

// Fills `buffer` with `length` (at most 256) bytes from the kernel's random pool;
// 0 on success, -1 with errno set otherwise (ENOSYS on a kernel without getrandom,
// as glibc's own getentropy).
[[gnu::visibility("hidden")]] int getentropy(void* buffer, std::size_t length) noexcept {
    if (length > 256) {
        errno = EIO;
        return -1;
    }
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (length > 0) {
        const long got = syscall(SYS_getrandom, bytes, length, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        bytes += got;
        length -= static_cast<std::size_t>(got);
    }
    return 0;
}

// A random 32-bit value; like glibc's, it never fails: without a random source the
// process stops.
[[gnu::visibility("hidden")]] std::uint32_t arc4random() noexcept {
    std::uint32_t value = 0;
    if (getentropy(&value, sizeof value) != 0) {
        __builtin_trap();
    }
    return value;
}
}
