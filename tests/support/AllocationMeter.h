// Test helper: the peak of heap bytes held while a meter lives, for tests
// that check a reader's memory against the bytes it consumed. It counts
// through the AddressSanitizer allocator's hooks, so it exists only in the
// sanitized native build (ZV_HAS_ALLOCATION_METER); elsewhere such tests
// are left out.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define ZV_HAS_ALLOCATION_METER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZV_HAS_ALLOCATION_METER 1
#endif
#endif

#if defined(ZV_HAS_ALLOCATION_METER)
#include <atomic>
#include <cstddef>
#include <cstdint>

// The sanitizer allocator's interface (GCC ships no header for it).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                              void (*free_hook)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void* p);
}

namespace zv::test {

// One meter at a time; allocations of every thread count.
class AllocationMeter {
public:
  AllocationMeter() {
    Install();
    Current() = 0;
    Peak() = 0;
    Active() = true;
  }
  ~AllocationMeter() { Active() = false; }
  AllocationMeter(const AllocationMeter&) = delete;
  AllocationMeter& operator=(const AllocationMeter&) = delete;

  // The most bytes held at once above what was held when the meter began.
  std::int64_t PeakBytes() const { return Peak().load(); }

private:
  static std::atomic<std::int64_t>& Current() {
    static std::atomic<std::int64_t> v{0};
    return v;
  }
  static std::atomic<std::int64_t>& Peak() {
    static std::atomic<std::int64_t> v{0};
    return v;
  }
  static std::atomic<bool>& Active() {
    static std::atomic<bool> v{false};
    return v;
  }
  static void OnMalloc(const volatile void*, std::size_t size) {
    if (!Active()) return;
    const std::int64_t now = Current() += static_cast<std::int64_t>(size);
    std::int64_t peak = Peak();
    while (now > peak && !Peak().compare_exchange_weak(peak, now)) {
    }
  }
  static void OnFree(const volatile void* p) {
    if (!Active() || !p) return;
    Current() -= static_cast<std::int64_t>(__sanitizer_get_allocated_size(p));
  }
  static void Install() {
    static const bool installed = (__sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree), true);
    (void)installed;
  }
};

} // namespace zv::test
#endif
