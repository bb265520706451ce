// Pages of memory whose protection a test sets page by page, so that a
// kernel's read or store one byte past what it may touch faults at once
// instead of landing in a neighbouring allocation.  POSIX systems and
// Windows each map and protect pages their own way; the tests see one type.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
// No min and max macros; MinGW-w64's C++ headers may have asked already.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// Left over from 16-bit pointers, they would empty every test's variables
// of those names.
#undef near
#undef far
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace testing_support {

enum class PageAccess { none, read_only, read_write };

class GuardedPages {
public:
    // `pages` contiguous pages, all readable and writable at first;
    // ok() says whether the system gave them.
    explicit GuardedPages(std::size_t pages) : pages_(pages)
    {
#if defined(_WIN32)
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        page_size_ = info.dwPageSize;
        void *memory = VirtualAlloc(nullptr, pages_ * page_size_,
                                    MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        memory_ = static_cast<std::uint8_t *>(memory);
#else
        page_size_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        void *memory =
            mmap(nullptr, pages_ * page_size_, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        memory_ = memory == MAP_FAILED ? nullptr
                                       : static_cast<std::uint8_t *>(memory);
#endif
    }
    ~GuardedPages()
    {
        if (memory_ == nullptr) {
            return;
        }
#if defined(_WIN32)
        VirtualFree(memory_, 0, MEM_RELEASE);
#else
        munmap(memory_, pages_ * page_size_);
#endif
    }
    GuardedPages(const GuardedPages &) = delete;
    GuardedPages &
    operator=(const GuardedPages &) = delete;

    bool
    ok() const
    {
        return memory_ != nullptr;
    }
    std::size_t
    page_size() const
    {
        return page_size_;
    }
    // The first byte of page `index`; page_start(pages) is one past the end.
    std::uint8_t *
    page_start(std::size_t index) const
    {
        return memory_ + index * page_size_;
    }
    // Gives pages first .. first + count - 1 the access; true on success.
    bool
    protect(std::size_t first, std::size_t count, PageAccess access)
    {
#if defined(_WIN32)
        const DWORD flags = access == PageAccess::none        ? PAGE_NOACCESS
                            : access == PageAccess::read_only ? PAGE_READONLY
                                                              : PAGE_READWRITE;
        DWORD previous;
        return VirtualProtect(page_start(first), count * page_size_, flags,
                              &previous) != 0;
#else
        const int flags = access == PageAccess::none ? PROT_NONE
                          : access == PageAccess::read_only
                              ? PROT_READ
                              : PROT_READ | PROT_WRITE;
        return mprotect(page_start(first), count * page_size_, flags) == 0;
#endif
    }

private:
    std::size_t pages_;
    std::size_t page_size_ = 0;
    std::uint8_t *memory_ = nullptr;
};

}  // namespace testing_support
