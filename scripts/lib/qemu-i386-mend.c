/* Preloaded into the 32-bit programs that scripts/test-windows runs under qemu's
 * user-mode emulation (qemu-i386-static). Debian 12's qemu (7.2) has two faults that
 * break 32-bit Wine, mended here:
 *  - MAP_FIXED_NOREPLACE is taken as a mere hint: the mapping lands elsewhere instead of
 *    failing, and Wine's reservation of its fixed addresses spins and gives up. Such a
 *    mapping is undone here and fails with EEXIST, as the kernel's does.
 *  - SIGSEGV arrives with trap number -1, so Wine takes every access fault it would
 *    handle for a crash. The trap number is set to 14 (page fault) before Wine's
 *    handler sees the signal context.
 * Built by the host's gcc with -m32 -nostdlib: it includes no header, as a plain Debian
 * machine has no 32-bit C library headers. libc's functions are found at run time. */

typedef unsigned int size_t;
typedef long off_t;
typedef long long off64_t;

#define MAP_FIXED_NOREPLACE 0x100000
#define MAP_FAILED ((void*)-1)
#define EEXIST 17
#define SIGSEGV 11
#define SA_SIGINFO 4
#define RTLD_NEXT ((void*)-1)
/* i386 ucontext_t: flags, link, a 12-byte stack_t, then the general registers. */
#define UC_GREGS_OFFSET 20
#define REG_TRAPNO 12
#define TRAP_PAGE_FAULT 14

extern void* dlsym(void* handle, const char* name);
extern int* __errno_location(void);

typedef void (*SigInfoHandler)(int, void*, void*);
/* i386 glibc struct sigaction: the handler, a 128-byte mask, the flags, the restorer. */
struct SigAction {
    SigInfoHandler handler;
    unsigned int mask[32];
    int flags;
    void (*restorer)(void);
};

static void* next(const char* name)
{
    return dlsym(RTLD_NEXT, name);
}

static void* refuse_elsewhere(void* want, void* got, size_t length, int flags)
{
    static int (*munmap_next)(void*, size_t);
    if (got == MAP_FAILED || got == want || !(flags & MAP_FIXED_NOREPLACE)) return got;
    if (!munmap_next) munmap_next = (int (*)(void*, size_t))next("munmap");
    munmap_next(got, length);
    *__errno_location() = EEXIST;
    return MAP_FAILED;
}

__attribute__((visibility("default"))) void* mmap(void* address, size_t length, int prot, int flags, int fd,
                                                  off_t offset)
{
    static void* (*mmap_next)(void*, size_t, int, int, int, off_t);
    if (!mmap_next) mmap_next = (void* (*)(void*, size_t, int, int, int, off_t))next("mmap");
    return refuse_elsewhere(address, mmap_next(address, length, prot, flags, fd, offset), length, flags);
}

__attribute__((visibility("default"))) void* mmap64(void* address, size_t length, int prot, int flags, int fd,
                                                    off64_t offset)
{
    static void* (*mmap64_next)(void*, size_t, int, int, int, off64_t);
    if (!mmap64_next) mmap64_next = (void* (*)(void*, size_t, int, int, int, off64_t))next("mmap64");
    return refuse_elsewhere(address, mmap64_next(address, length, prot, flags, fd, offset), length, flags);
}

static SigInfoHandler segv_handler;

static void segv_with_trap(int signal, void* info, void* context)
{
    unsigned int* gregs = (unsigned int*)((char*)context + UC_GREGS_OFFSET);
    if (gregs[REG_TRAPNO] == 0xffffffffu) gregs[REG_TRAPNO] = TRAP_PAGE_FAULT;
    segv_handler(signal, info, context);
}

__attribute__((visibility("default"))) int sigaction(int signal, const struct SigAction* action,
                                                     struct SigAction* old)
{
    static int (*sigaction_next)(int, const struct SigAction*, struct SigAction*);
    if (!sigaction_next)
        sigaction_next = (int (*)(int, const struct SigAction*, struct SigAction*))next("sigaction");
    if (signal != SIGSEGV) return sigaction_next(signal, action, old);
    struct SigAction wrapped;
    SigInfoHandler previous = segv_handler;
    if (action && (action->flags & SA_SIGINFO)) {
        wrapped = *action;
        wrapped.handler = segv_with_trap;
        segv_handler = action->handler;
        action = &wrapped;
    }
    int result = sigaction_next(signal, action, old);
    if (old && old->handler == segv_with_trap) old->handler = previous;
    return result;
}
