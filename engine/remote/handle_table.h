// THandleTable: the handles a server gives its clients for its objects (sessions, and within a
// session its databases, cursors, statements, BLOBs and filters).
//
// A handle is a 32-bit value that names one live object of the table and nothing else: never
// an address or an object's identity, never 0, and never given out twice by one table, so a
// stale or made-up value finds nothing and the caller answers it as an invalid request
// (11308). Values come from a counter put through a keyed permutation of the 32-bit numbers
// (a four-round Feistel network with random round keys per table), so they are unique for
// 2^32 - 1 handles without being remembered, and say nothing about the order or number of
// objects, nor about another table's handles.
//
// The table does not own its objects and is not locked: its owner serialises access.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace norvik {

// The keyed permutation behind the handles.
class THandleSequence {
 public:
  // Random round keys from the system's generator.
  THandleSequence();
  // The next value: a permutation of the next counter value, skipping 0. 0 once every value
  // has been given.
  uint32_t Next();

 private:
  std::array<uint16_t, 4> FKeys{};
  uint64_t FCounter = 0;
};

template <typename T>
class THandleTable {
 public:
  // Names Object with a new handle.
  uint32_t Add(T* object) {
    const uint32_t handle = FSequence.Next();
    if (handle != 0) FObjects.emplace(handle, object);
    return handle;
  }
  // The object of Handle, or null for a handle this table does not hold.
  T* Find(uint32_t handle) const {
    const auto found = FObjects.find(handle);
    return found == FObjects.end() ? nullptr : found->second;
  }
  void Remove(uint32_t handle) { FObjects.erase(handle); }
  size_t Size() const { return FObjects.size(); }

 private:
  THandleSequence FSequence;
  std::unordered_map<uint32_t, T*> FObjects;
};

}  // namespace norvik
