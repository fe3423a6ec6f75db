// TEnumSet: a small set of the values of an enumeration, one bit per value, for the option and
// state sets of the data-access classes (field attributes, locate and filter options, index
// options, component states). The enumeration's values must lie in 0..63.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace norvik {

template <typename E>
class TEnumSet {
 public:
  constexpr TEnumSet() = default;
  constexpr TEnumSet(std::initializer_list<E> values) {
    for (E value : values) FBits |= Bit(value);
  }

  constexpr bool Contains(E value) const { return (FBits & Bit(value)) != 0; }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr void Include(E value) { FBits |= Bit(value); }
  constexpr void Exclude(E value) { FBits &= ~Bit(value); }
  constexpr void Set(E value, bool on) { on ? Include(value) : Exclude(value); }
  constexpr uint64_t Bits() const { return FBits; }
  static constexpr TEnumSet FromBits(uint64_t bits) {
    TEnumSet set;
    set.FBits = bits;
    return set;
  }

  friend constexpr bool operator==(TEnumSet, TEnumSet) = default;
  friend constexpr TEnumSet operator+(TEnumSet a, TEnumSet b) {
    return FromBits(a.FBits | b.FBits);
  }
  friend constexpr TEnumSet operator-(TEnumSet a, TEnumSet b) {
    return FromBits(a.FBits & ~b.FBits);
  }

 private:
  static constexpr uint64_t Bit(E value) { return uint64_t{1} << static_cast<unsigned>(value); }
  uint64_t FBits = 0;
};

}  // namespace norvik
