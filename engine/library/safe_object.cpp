/*
 * Tracks live objects in one process-wide registry behind a single mutex. The constructor enters
 * an object in both maps and the destructor removes it from both, so lookups by handle and by
 * address agree.
 */
#include "engine/library/safe_object.h"

#include <mutex>
#include <unordered_map>

namespace norvik {
namespace {

// The live objects, by handle and by address.
struct TRegistry {
  std::mutex Section;
  uint32_t LastHandle = 0;
  std::unordered_map<uint32_t, TSafeObject*> ByHandle;
  std::unordered_map<const TSafeObject*, uint32_t> ByAddress;
};

// Built on first use, so an object constructed during the static initialisation of another source
// file still finds a ready registry.
TRegistry& Registry() {
  static TRegistry registry;
  return registry;
}

}  // namespace

TSafeObject::TSafeObject() {
  TRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.Section);
  // After 0xFFFFFFFF the counter wraps to 0, which is skipped; numbers still held by live objects
  // are passed over too.
  do {
    FHandle = ++registry.LastHandle;
  } while (FHandle == 0 || registry.ByHandle.count(FHandle) != 0);
  registry.ByHandle.emplace(FHandle, this);
  registry.ByAddress.emplace(this, FHandle);
}

TSafeObject::~TSafeObject() {
  TRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.Section);
  registry.ByHandle.erase(FHandle);
  registry.ByAddress.erase(this);
}

bool TSafeObject::IsObject(const TSafeObject* object) {
  if (!object) return false;
  TRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.Section);
  return registry.ByAddress.count(object) != 0;
}

TSafeObject* TSafeObject::FromHandle(uint32_t handle) {
  if (handle == 0) return nullptr;
  TRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.Section);
  auto it = registry.ByHandle.find(handle);
  return it == registry.ByHandle.end() ? nullptr : it->second;
}

}  // namespace norvik
