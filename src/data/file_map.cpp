#include "data/file_map.h"

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <mutex>
#include <sys/mman.h>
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

// Puts a page of zeros where the fault was, inside a scope of reads on this
// thread; false when the address is no scope's.
bool patchFault(void* address) {
    const auto* a = static_cast<const std::uint8_t*>(address);
    for (MappedReads* r = tReads; r; r = r->outer_) {
        if (a < r->base_ || a >= r->base_ + r->size_) continue;
        const std::uintptr_t page = gPage;
        void* at = reinterpret_cast<void*>(std::uintptr_t(a) / page * page);
        if (::mmap(at, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED)
            return false;
        r->faulted_ = 1;
        return true;
    }
    return false;
}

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

}  // namespace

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
    const std::uint64_t page = std::uint64_t(::sysconf(_SC_PAGESIZE));
    std::uint64_t want = std::max({kLeastReservation, 2 * size, 2 * bytes});
    want = (want + page - 1) / page * page;
    void* p = ::mmap(nullptr, want, PROT_READ, MAP_SHARED, file_->fd(), 0);
    if (p == MAP_FAILED) return false;
    unmap();
    base_ = static_cast<const std::uint8_t*>(p);
    length_ = want;
    return true;
}

void FileMap::unmap() {
    if (base_) ::munmap(const_cast<std::uint8_t*>(base_), length_);
    base_ = nullptr;
    length_ = 0;
}

bool FileMap::covers(std::uint64_t end) { return base_ && (end <= length_ || reserve(end)); }

FileMap::Copy FileMap::copy(void* out, std::uint64_t offset, std::size_t n) {
    if (!covers(offset + n)) return Copy::Outside;
    return guarded([&] { std::memcpy(out, base_ + offset, n); }) ? Copy::Done : Copy::Fault;
}

FileMap::Copy FileMap::copySplit(void* head, void* rest, std::uint64_t offset, std::size_t split,
                                 std::size_t n) {
    if (!covers(offset + n)) return Copy::Outside;
    return guarded([&] {
        std::memcpy(head, base_ + offset, split);
        std::memcpy(rest, base_ + offset + split, n - split);
    }) ? Copy::Done : Copy::Fault;
}

bool FileMap::gather(const std::uint64_t* offsets, std::size_t n, std::size_t len,
                     std::uint32_t* words) {
    if (!base_) return false;
    return guarded([&] {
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
    });
}

}  // namespace qv::data
