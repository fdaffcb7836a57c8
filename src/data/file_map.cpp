#include "data/file_map.h"

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <mutex>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "data/os_file.h"

namespace qv::data {

bool patchFault(void* address);

namespace {

thread_local MappedReads* tReads = nullptr;
std::uintptr_t gPage = 4096;

// The fault guard. A signal handler has no other way to find the copy that
// faulted than state of its own: the guard of the copy under way on this
// thread, and the action that was there before ours.
thread_local sigjmp_buf* tGuard = nullptr;
struct sigaction gPrevious {};

extern "C" void onBusError(int sig, siginfo_t* info, void* context) {
    if (sigjmp_buf* g = tGuard) {
        tGuard = nullptr;
        siglongjmp(*g, 1);
    }
    if (info && patchFault(info->si_addr)) return;  // the load runs again and reads zeros
    // Not a guarded copy: the fault takes the course it would have taken.
    if ((gPrevious.sa_flags & SA_SIGINFO) && gPrevious.sa_sigaction) {
        gPrevious.sa_sigaction(sig, info, context);
        return;
    }
    if (gPrevious.sa_handler != SIG_DFL && gPrevious.sa_handler != SIG_IGN) {
        gPrevious.sa_handler(sig);
        return;
    }
    // Returning runs the faulting instruction again, now to the default end.
    signal(SIGBUS, SIG_DFL);
}

std::atomic<bool> gInstalled{false};

void installGuard() {
    // Every scope of reads asks: once installed, a load answers.
    if (gInstalled.load(std::memory_order_acquire)) return;
    static std::once_flag once;
    std::call_once(once, [] {
        gPage = std::uintptr_t(::sysconf(_SC_PAGESIZE));
        struct sigaction action {};
        action.sa_sigaction = onBusError;
        // SA_NODEFER: the jump out of the handler leaves SIGBUS unblocked.
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, &gPrevious);
    });
    gInstalled.store(true, std::memory_order_release);
}

// Runs `reads` of the mapping under the fault guard: false when a page they
// touched is no longer in the file, true when they ran to the end.
template <class Reads>
bool guarded(Reads&& reads) {
    sigjmp_buf guard;
    if (sigsetjmp(guard, 0) != 0) return false;
    tGuard = &guard;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    reads();
    std::atomic_signal_fence(std::memory_order_seq_cst);
    tGuard = nullptr;
    return true;
}

}  // namespace

namespace {

// The standing guards' registry: entries in chunks that are never freed, so
// the handler can walk them while other threads add and remove entries. An
// entry covers [begin, end); it is being changed while end is 0.
struct StandingEntry {
    std::atomic<std::uintptr_t> begin{0}, end{0};
    std::atomic<std::uint32_t> faults{0};
    bool used = false;  // under gStandingLock
};
struct StandingChunk {
    static constexpr std::size_t kEntries = 128;
    StandingEntry entries[kEntries];
    std::atomic<StandingChunk*> next{nullptr};
};
StandingChunk gStanding;
std::mutex gStandingLock;
std::atomic<std::uint64_t> gStandingFaults{0};

// The entry covering `a`, if any.
StandingEntry* standingAt(std::uintptr_t a) {
    for (StandingChunk* c = &gStanding; c; c = c->next.load(std::memory_order_acquire))
        for (StandingEntry& e : c->entries) {
            const std::uintptr_t end = e.end.load(std::memory_order_acquire);
            if (end == 0 || a >= end) continue;
            const std::uintptr_t begin = e.begin.load(std::memory_order_acquire);
            if (a >= begin && e.end.load(std::memory_order_acquire) == end) return &e;
        }
    return nullptr;
}

}  // namespace

// Puts a page of zeros where the fault was, inside a scope of reads on this
// thread or a range under a standing guard, and tells each that covers it;
// false when the address is no one's.
bool patchFault(void* address) {
    const auto* a = static_cast<const std::uint8_t*>(address);
    StandingEntry* standing = standingAt(std::uintptr_t(a));
    bool scoped = false;
    for (MappedReads* r = tReads; r && !scoped; r = r->outer_)
        scoped = a >= r->base_ && a < r->base_ + r->size_;
    if (!standing && !scoped) return false;
    const std::uintptr_t page = gPage;
    void* at = reinterpret_cast<void*>(std::uintptr_t(a) / page * page);
    // The system call itself: a wrapper around mmap (a sanitizer's, say) is
    // not made to run inside a signal handler.
    if (reinterpret_cast<void*>(::syscall(SYS_mmap, at, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED,
                                          -1, 0)) == MAP_FAILED)
        return false;
    for (MappedReads* r = tReads; r; r = r->outer_)
        if (a >= r->base_ && a < r->base_ + r->size_) r->faulted_ = 1;
    if (standing) {
        standing->faults.fetch_add(1, std::memory_order_release);
        gStandingFaults.fetch_add(1, std::memory_order_release);
    }
    return true;
}

void StandingGuard::cover(const void* base, std::size_t size) {
    reset();
    if (!base || size == 0) return;
    installGuard();
    std::lock_guard<std::mutex> lock(gStandingLock);
    StandingChunk* c = &gStanding;
    StandingEntry* free = nullptr;
    for (;;) {
        for (StandingEntry& e : c->entries)
            if (!e.used) {
                free = &e;
                break;
            }
        if (free) break;
        StandingChunk* next = c->next.load(std::memory_order_acquire);
        if (!next) {
            next = new StandingChunk;  // kept for the life of the process
            c->next.store(next, std::memory_order_release);
        }
        c = next;
    }
    free->used = true;
    free->faults.store(0, std::memory_order_relaxed);
    free->begin.store(std::uintptr_t(base), std::memory_order_release);
    free->end.store(std::uintptr_t(base) + size, std::memory_order_release);
    entry_ = free;
    faults_ = &free->faults;
}

void StandingGuard::reset() {
    if (!entry_) return;
    auto* e = static_cast<StandingEntry*>(entry_);
    e->end.store(0, std::memory_order_release);
    e->begin.store(0, std::memory_order_release);
    std::lock_guard<std::mutex> lock(gStandingLock);
    e->used = false;
    entry_ = nullptr;
    faults_ = nullptr;
}

std::uint64_t standingFaults() { return gStandingFaults.load(std::memory_order_acquire); }

MappedReads::MappedReads(const void* base, std::size_t size)
    : base_(static_cast<const std::uint8_t*>(base)), size_(base ? size : 0), outer_(tReads) {
    installGuard();
    tReads = this;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

MappedReads::~MappedReads() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    // Usually the innermost scope; one begun inside a scope that ends
    // before it (a key file first read in place inside another scope) is
    // taken out of the chain where it is.
    if (tReads == this) {
        tReads = outer_;
        return;
    }
    for (MappedReads* r = tReads; r; r = r->outer_)
        if (r->outer_ == this) {
            r->outer_ = outer_;
            break;
        }
}

void installFaultGuard() { installGuard(); }

bool copyGuarded(void* out, const void* from, std::size_t n) {
    return guarded([&] { std::memcpy(out, from, n); });
}

namespace {

constexpr std::uint64_t kLeastReservation = std::uint64_t(64) << 20;

// How much of the address space a mapping of a file of `size` bytes that must
// reach `bytes` reserves: twice what it must hold (so that a growing file is
// mapped again seldom), at least kLeastReservation, in whole pages.
std::uint64_t reservationFor(std::uint64_t size, std::uint64_t bytes) {
    const std::uint64_t page = std::uint64_t(::sysconf(_SC_PAGESIZE));
    const std::uint64_t want = std::max({kLeastReservation, 2 * size, 2 * bytes});
    return (want + page - 1) / page * page;
}

}  // namespace

WriteMap::Write WriteMap::write(const OsFile& f, std::uint64_t offset, const void* in, std::size_t n) {
    if (offset + n > length_) {
        if (refused_) return Write::Outside;
        std::uint64_t size;
        try {
            size = f.size();
        } catch (...) {
            return Write::Outside;
        }
        const std::uint64_t want = reservationFor(size, offset + n);
        void* p = ::mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_SHARED, f.fd(), 0);
        if (p == MAP_FAILED) {
            refused_ = true;
            return Write::Outside;
        }
        unmap();
        installGuard();
        base_ = static_cast<std::uint8_t*>(p);
        length_ = want;
    }
    // Ordered after every write before it, as a system call would be.
    std::atomic_thread_fence(std::memory_order_release);
    return guarded([&] { std::memcpy(base_ + offset, in, n); }) ? Write::Done : Write::Fault;
}

void WriteMap::unmap() {
    if (base_) ::munmap(base_, length_);
    base_ = nullptr;
    length_ = 0;
    refused_ = false;
}

bool FileMap::map(const OsFile& f) {
    unmap();
    file_ = &f;
    installGuard();
    return reserve(0);
}

bool FileMap::reserve(std::uint64_t bytes) {
    std::uint64_t size;
    try {
        size = file_->size();
    } catch (...) {
        return false;
    }
    const std::uint64_t want = reservationFor(size, bytes);
    void* p = ::mmap(nullptr, want, PROT_READ, MAP_SHARED, file_->fd(), 0);
    if (p == MAP_FAILED) return false;
    unmap();
    base_ = static_cast<const std::uint8_t*>(p);
    length_ = want;
    guard_.cover(base_, length_);
    return true;
}

void FileMap::unmap() {
    guard_.reset();
    if (base_) ::munmap(const_cast<std::uint8_t*>(base_), length_);
    base_ = nullptr;
    length_ = 0;
}

bool FileMap::renew() {
    if (!base_ || !guard_.faulted()) return false;
    // Pages of zeros stand where the file's were. Failing a new mapping,
    // reads go without one.
    const OsFile* f = file_;
    unmap();
    if (f) map(*f);
    return true;
}

bool FileMap::covers(std::uint64_t end) { return base_ && (end <= length_ || reserve(end)); }

// A copy out of the mapping of a file that may be cut short under it: the
// standing guard turns a page cut off into zeros, and the copy is then
// reported as faulted, as is every one after it until the mapping is renewed.
FileMap::Copy FileMap::copy(void* out, std::uint64_t offset, std::size_t n) {
    if (!covers(offset + n)) return Copy::Outside;
    if (guard_.faulted()) return Copy::Fault;
    std::memcpy(out, base_ + offset, n);
    return guard_.faulted() ? Copy::Fault : Copy::Done;
}

FileMap::Copy FileMap::copySplit(void* head, void* rest, std::uint64_t offset, std::size_t split,
                                 std::size_t n) {
    if (!covers(offset + n)) return Copy::Outside;
    if (guard_.faulted()) return Copy::Fault;
    std::memcpy(head, base_ + offset, split);
    std::memcpy(rest, base_ + offset + split, n - split);
    return guard_.faulted() ? Copy::Fault : Copy::Done;
}

bool FileMap::gather(const std::uint64_t* offsets, std::size_t n, std::size_t len,
                     std::uint32_t* words) {
    if (!base_ || guard_.faulted()) return false;
    {
        std::uint8_t seen = 0;
        for (std::size_t i = 0; i < n; ++i) {
            std::uint32_t w = 0;
            if (offsets[i] + std::max<std::size_t>(len, 4) <= length_) {
                const std::uint8_t* p = base_ + offsets[i];
                std::memcpy(&w, p, 4);
                const std::uint8_t* end = p + len;
                for (const std::uint8_t* line = p + 64; line < end; line += 64)
                    seen ^= *static_cast<const volatile std::uint8_t*>(line);
                if (len > 0) seen ^= *static_cast<const volatile std::uint8_t*>(end - 1);
            }
            words[i] = w;
        }
        asm volatile("" : : "r"(seen));
    }
    return !guard_.faulted();
}

}  // namespace qv::data
