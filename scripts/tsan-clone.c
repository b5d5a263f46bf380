/* Preloaded by ./scripts/test --tsan: a clone that shares the caller's memory
 * goes straight to the C library, past ThreadSanitizer's runtime.
 *
 * Qt's QProcess starts a program with clone(CLONE_VM | CLONE_VFORK): the child
 * runs in its parent's memory until it execs. GCC 12's ThreadSanitizer runtime
 * intercepts clone and, in the child, marks the process as forked while it had
 * threads and stops checking the calling thread. In shared memory both land on
 * the parent: its main thread is no longer checked, and its next new thread
 * ends it ("starting new threads after multi-threaded fork is not supported",
 * exit status 66). A clone with memory of its own still goes through the
 * runtime, which then follows the child as it should. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <sched.h>
#include <stdarg.h>
#include <stddef.h>
#include <sys/types.h>

typedef int (*clone_function)(int (*)(void*), void*, int, void*, ...);

int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...)
{
    va_list more;
    va_start(more, arg);
    pid_t* parent_tid = va_arg(more, pid_t*);
    void* tls = va_arg(more, void*);
    pid_t* child_tid = va_arg(more, pid_t*);
    va_end(more);

    clone_function target = NULL;
    if (flags & CLONE_VM) {
        void* libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
        if (libc)
            target = (clone_function)dlsym(libc, "clone");
    }
    if (!target)
        target = (clone_function)dlsym(RTLD_NEXT, "clone");
    return target(fn, stack, flags, arg, parent_tid, tls, child_tid);
}
