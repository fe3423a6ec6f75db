// TScratchBytes: a byte vector whose growth is left uninitialised, for memory that is always
// written before it is read (blocks assembled for a write, the target of a read, stored bytes
// copied in): growing it costs no clearing of bytes that are overwritten anyway. Everything
// else (copies, inserts of given values) behaves as for std::vector.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace norvik {

template <typename T>
class TUninitializedAllocator : public std::allocator<T> {
 public:
  using value_type = T;
  TUninitializedAllocator() noexcept = default;
  template <typename U>
  TUninitializedAllocator(const TUninitializedAllocator<U>&) noexcept {}  // NOLINT

  // A value made without arguments is default-initialised: left as it is for plain types.
  template <typename U>
  void construct(U* place) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(place)) U;
  }
  template <typename U, typename... TArgs>
  void construct(U* place, TArgs&&... args) {
    ::new (static_cast<void*>(place)) U(std::forward<TArgs>(args)...);
  }
};

template <typename T, typename U>
bool operator==(const TUninitializedAllocator<T>&, const TUninitializedAllocator<U>&) noexcept {
  return true;
}

using TScratchBytes = std::vector<uint8_t, TUninitializedAllocator<uint8_t>>;

}  // namespace norvik
