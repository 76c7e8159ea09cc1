// Private stand-ins for the C library symbols that keep an extension with the
// C++ runtime linked in statically from loading on glibc older than 2.36.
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
// glibc 2.34 moved the thread functions from libpthread into the C library under
// a new version, GLIBC_2.34, which std::thread's pthread_create, pthread_join and
// pthread_detach bind to when linked here, and so does pthread_once, which the
// runtime's locale set-up calls (the column module has it: the URL parser's
// header includes <iostream>, whose initialiser brings in the standard streams).  Their stand-ins call the same
// functions under the version they have had since the architecture's first
// glibc, which every glibc still exports (in libpthread before 2.34, which the
// column module therefore names as needed).
//
// The standard streams' files also bring in fstat64, a function of its own since
// glibc 2.33 (GLIBC_2.33); before, it was __fxstat64 given the version of the
// stat layout, which every glibc still exports under its first version.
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

#if defined(__x86_64__)
#define PSLOOKUP_GLIBC_BASE "GLIBC_2.2.5"
#elif defined(__aarch64__)
#define PSLOOKUP_GLIBC_BASE "GLIBC_2.17"
#endif

#ifdef PSLOOKUP_GLIBC_BASE
// pthread_t is an unsigned long on both architectures; the attributes are only
// passed on.
int pslookup_base_pthread_create(unsigned long* thread, const void* attributes, void* (*start)(void*),
                                 void* argument) noexcept;
int pslookup_base_pthread_join(unsigned long thread, void** result) noexcept;
int pslookup_base_pthread_detach(unsigned long thread) noexcept;
__asm__(".symver pslookup_base_pthread_create, pthread_create@" PSLOOKUP_GLIBC_BASE);
__asm__(".symver pslookup_base_pthread_join, pthread_join@" PSLOOKUP_GLIBC_BASE);
__asm__(".symver pslookup_base_pthread_detach, pthread_detach@" PSLOOKUP_GLIBC_BASE);

[[gnu::visibility("hidden")]] int pthread_create(unsigned long* thread, const void* attributes,
                                                 void* (*start)(void*), void* argument) noexcept {
    return pslookup_base_pthread_create(thread, attributes, start, argument);
}

[[gnu::visibility("hidden")]] int pthread_join(unsigned long thread, void** result) noexcept {
    return pslookup_base_pthread_join(thread, result);
}

[[gnu::visibility("hidden")]] int pthread_detach(unsigned long thread) noexcept {
    return pslookup_base_pthread_detach(thread);
}

// pthread_once_t is an int on both architectures.
int pslookup_base_pthread_once(int* once, void (*initialize)()) noexcept;
__asm__(".symver pslookup_base_pthread_once, pthread_once@" PSLOOKUP_GLIBC_BASE);

[[gnu::visibility("hidden")]] int pthread_once(int* once, void (*initialize)()) noexcept {
    return pslookup_base_pthread_once(once, initialize);
}

// The version of the stat layout that __fxstat64 takes: _STAT_VER_LINUX on
// x86_64, 0 on aarch64 (whose layout has only ever had one version).
#if defined(__x86_64__)
#define PSLOOKUP_STAT_VERSION 1
#else
#define PSLOOKUP_STAT_VERSION 0
#endif
int pslookup_base_fxstat64(int version, int descriptor, void* status) noexcept;
__asm__(".symver pslookup_base_fxstat64, __fxstat64@" PSLOOKUP_GLIBC_BASE);

[[gnu::visibility("hidden")]] int fstat64(int descriptor, void* status) noexcept {
    return pslookup_base_fxstat64(PSLOOKUP_STAT_VERSION, descriptor, status);
}
#endif
}
