#pragma once
// Allocation for the run's largest arrays (the node arena, the pattern occurrences):
// blocks of 2 MiB and more are mapped on their own and marked for transparent huge
// pages, so that filling them costs one page fault per 2 MiB instead of per 4 KiB.
// Under AddressSanitizer every block comes from the ordinary heap, to stay checked.

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace corvane {

template <class T> class LargeBlockAllocator {
  public:
    using value_type = T;

    LargeBlockAllocator() = default;
    template <class U> LargeBlockAllocator(const LargeBlockAllocator<U>&) {}

    T* allocate(size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        const size_t bytes = n * sizeof(T);
        if (!Mapped(bytes)) return static_cast<T*>(::operator new(bytes));
        const size_t length = Rounded(bytes);
        // Map one huge page more than needed and trim it to a 2 MiB boundary.
        // No swap is reserved for it: a reserved arena is mostly address space until its
        // pages are touched, as an ordinary allocation's are.
        void* raw = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (raw == MAP_FAILED) throw std::bad_alloc();
        // The addresses are reached from `raw` by offsets, not made from integers.
        const auto start = reinterpret_cast<uintptr_t>(raw);
        const size_t lead = ((start + kHugePage - 1) & ~(uintptr_t{kHugePage} - 1)) - start;
        char* const aligned = static_cast<char*>(raw) + lead;
        if (lead > 0) munmap(raw, lead);
        if (kHugePage > lead) munmap(aligned + length, kHugePage - lead);
        madvise(aligned, length, MADV_HUGEPAGE);
        return reinterpret_cast<T*>(aligned);
    }

    void deallocate(T* p, size_t n) {
        const size_t bytes = n * sizeof(T);
        if (!Mapped(bytes)) {
            ::operator delete(p);
            return;
        }
        munmap(p, Rounded(bytes));
    }

    template <class U> bool operator==(const LargeBlockAllocator<U>&) const { return true; }

  private:
    static constexpr size_t kHugePage = size_t{2} << 20;
    static bool Mapped(size_t bytes) {
#if defined(__SANITIZE_ADDRESS__)
        (void)bytes;
        return false;
#else
        return bytes >= kHugePage;
#endif
    }
    static size_t Rounded(size_t bytes) {
        return (bytes + kHugePage - 1) & ~(kHugePage - 1);
    }
};

// Marks the whole 2 MiB pages inside a large buffer that another allocator made (a
// reserved string) for transparent huge pages. Only advice: nothing changes if refused.
inline void AdviseHugePages(void* data, size_t bytes) {
#if defined(__SANITIZE_ADDRESS__)
    (void)data;
    (void)bytes;
#else
    constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
    const auto start = reinterpret_cast<uintptr_t>(data);
    const uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t last = (start + bytes) & ~(kHugePage - 1);
    if (last > first)
        madvise(static_cast<char*>(data) + (first - start), last - first, MADV_HUGEPAGE);
#endif
}

template <class T> using LargeArray = std::vector<T, LargeBlockAllocator<T>>;

} // namespace corvane
