/* Preloaded into weldpack (and so into the archivers it starts) by the kill
 * test: counts the calls that change files (an open only when it may write,
 * create or truncate, a write only to a regular file), across every process of the run, in a shared
 * counter, and kills the whole process group with SIGKILL at the call numbered WELD_KILL_AT, before
 * the call is made. Without WELD_KILL_AT it only counts.
 *
 *   WELD_KILL_COUNTER  a file of 8 zero bytes: the counter, shared
 *   WELD_KILL_AT       the call to be killed at (1 is the first), optional
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

static uint64_t* counter;
static uint64_t kill_at;

__attribute__((constructor)) static void start(void) {
    const char* path = getenv("WELD_KILL_COUNTER");
    const char* at = getenv("WELD_KILL_AT");
    if (!path)
        return;
    int fd = (int)syscall(SYS_openat, AT_FDCWD, path, O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return;
    void* p = mmap(NULL, sizeof *counter, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    syscall(SYS_close, fd);
    if (p == MAP_FAILED)
        return;
    counter = p;
    kill_at = at ? strtoull(at, NULL, 10) : 0;
}

static void tick(void) {
    if (!counter)
        return;
    uint64_t n = __atomic_add_fetch(counter, 1, __ATOMIC_SEQ_CST);
    if (kill_at && n == kill_at)
        kill(0, SIGKILL);
}

/* Whether an open with these flags can change a file. */
static int changes(int flags) {
    return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_TMPFILE)) != 0;
}

#define REAL(name)                        \
    static __typeof__(name)* real_##name; \
    if (!real_##name)                     \
    real_##name = (__typeof__(name)*)dlsym(RTLD_NEXT, #name)

/* The mode that open and openat take after `flags` when they create. */
#define MODE_ARGUMENT(mode, flags)         \
    mode_t mode = 0;                       \
    if ((flags) & (O_CREAT | O_TMPFILE)) { \
        va_list ap;                        \
        va_start(ap, flags);               \
        mode = va_arg(ap, mode_t);         \
        va_end(ap);                        \
    }

/* Whether a write to this descriptor changes a file (not a terminal or a
 * pipe). */
static int to_file(int fd) {
    struct stat st;
    return fstat(fd, &st) != 0 || S_ISREG(st.st_mode);
}

ssize_t write(int fd, const void* buf, size_t n) {
    REAL(write);
    if (to_file(fd))
        tick();
    return real_write(fd, buf, n);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
    REAL(pwrite);
    if (to_file(fd))
        tick();
    return real_pwrite(fd, buf, n, at);
}

int open(const char* path, int flags, ...) {
    REAL(open);
    MODE_ARGUMENT(mode, flags);
    if (changes(flags))
        tick();
    return real_open(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
    REAL(openat);
    MODE_ARGUMENT(mode, flags);
    if (changes(flags))
        tick();
    return real_openat(dir, path, flags, mode);
}

int rename(const char* from, const char* to) {
    REAL(rename);
    tick();
    return real_rename(from, to);
}

int unlink(const char* path) {
    REAL(unlink);
    tick();
    return real_unlink(path);
}

int fsync(int fd) {
    REAL(fsync);
    tick();
    return real_fsync(fd);
}

int ftruncate(int fd, off_t size) {
    REAL(ftruncate);
    tick();
    return real_ftruncate(fd, size);
}

int mkdir(const char* path, mode_t mode) {
    REAL(mkdir);
    tick();
    return real_mkdir(path, mode);
}

int rmdir(const char* path) {
    REAL(rmdir);
    tick();
    return real_rmdir(path);
}

int open64(const char* path, int flags, ...) {
    REAL(open64);
    MODE_ARGUMENT(mode, flags);
    if (changes(flags))
        tick();
    return real_open64(path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
    REAL(openat64);
    MODE_ARGUMENT(mode, flags);
    if (changes(flags))
        tick();
    return real_openat64(dir, path, flags, mode);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
    REAL(renameat);
    tick();
    return real_renameat(from_dir, from, to_dir, to);
}

int unlinkat(int dir, const char* path, int flags) {
    REAL(unlinkat);
    tick();
    return real_unlinkat(dir, path, flags);
}

int fdatasync(int fd) {
    REAL(fdatasync);
    tick();
    return real_fdatasync(fd);
}

int fchmod(int fd, mode_t mode) {
    REAL(fchmod);
    tick();
    return real_fchmod(fd, mode);
}

int chmod(const char* path, mode_t mode) {
    REAL(chmod);
    tick();
    return real_chmod(path, mode);
}
