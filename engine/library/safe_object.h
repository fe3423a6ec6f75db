// TSafeObject: the base of every engine object that is handed out as a handle (cursors,
// directories, statements, BLOB buffers, server sessions).
//
// Each live object is entered in one registry under a 32-bit handle number, so a handle or a
// pointer that comes from outside (a remote client, a component) is checked against the
// registry before it is used, never by reading the memory it points to. Handle numbers start
// at 1 and are not reused while the process runs (until 2^32 objects have been made); 0 names
// no object. The 32-bit numbers are what travels where the wire formats hold a handle.
#pragma once

#include <cstdint>

namespace norvik {

class TSafeObject {
 public:
  TSafeObject();
  virtual ~TSafeObject();
  TSafeObject(const TSafeObject&) = delete;
  TSafeObject& operator=(const TSafeObject&) = delete;

  uint32_t Handle() const { return FHandle; }

  // True when `object` is a live safe object (false for nullptr and for destroyed objects).
  static bool IsObject(const TSafeObject* object);
  static bool IsObject(uint32_t handle) { return FromHandle(handle) != nullptr; }

  // The live object with this handle number, or nullptr.
  static TSafeObject* FromHandle(uint32_t handle);

 private:
  uint32_t FHandle;
};

// The live object with this handle number when it is a T, else nullptr.
template <typename T>
T* SafeObjectCast(uint32_t handle) {
  return dynamic_cast<T*>(TSafeObject::FromHandle(handle));
}

}  // namespace norvik
