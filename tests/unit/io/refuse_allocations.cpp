// The unit_io program's allocation functions, which a test can tell to refuse large blocks.
// They live apart from the tests so that no call of them is inlined where the compiler would
// compare the pair.
#include <cstddef>
#include <cstdlib>
#include <new>

std::size_t vornik_refuse_allocations_from = 0;  // 0: refuse none

void* operator new(std::size_t size) {
  if (vornik_refuse_allocations_from != 0 && size >= vornik_refuse_allocations_from) {
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
