/*
 * Exercises the registry through two empty subclasses, looking objects up by address, by handle
 * and by type, both alive and destroyed. Handles are compared with each other and never with fixed
 * numbers, since all objects in the process draw on the same counter.
 */
#include "engine/library/safe_object.h"

#include <gtest/gtest.h>

#include <memory>

namespace norvik {
namespace {

class TCursorLike : public TSafeObject {};
class TDirectoryLike : public TSafeObject {};

TEST(SafeObject, OnlyLiveObjectsPassTheCheck) {
  EXPECT_FALSE(TSafeObject::IsObject(nullptr));
  // The explicit type selects the handle overload; a bare 0 would be ambiguous between a pointer
  // and a number.
  EXPECT_FALSE(TSafeObject::IsObject(uint32_t{0}));

  auto cursor = std::make_unique<TCursorLike>();
  const TSafeObject* address = cursor.get();
  const uint32_t handle = cursor->Handle();
  EXPECT_NE(handle, 0u);
  EXPECT_TRUE(TSafeObject::IsObject(address));
  EXPECT_TRUE(TSafeObject::IsObject(handle));
  EXPECT_EQ(TSafeObject::FromHandle(handle), address);

  cursor.reset();
  EXPECT_FALSE(TSafeObject::IsObject(address));  // checked without reading the freed memory
  EXPECT_FALSE(TSafeObject::IsObject(handle));
  EXPECT_EQ(TSafeObject::FromHandle(handle), nullptr);

  // A foreign pointer is never taken for an object.
  int foreign = 0;
  EXPECT_FALSE(TSafeObject::IsObject(reinterpret_cast<const TSafeObject*>(&foreign)));
}

TEST(SafeObject, HandlesAreUniqueAndNotReused) {
  auto first = std::make_unique<TCursorLike>();
  const uint32_t old = first->Handle();
  first.reset();
  TCursorLike second;
  TDirectoryLike third;
  EXPECT_NE(second.Handle(), old);
  EXPECT_NE(second.Handle(), third.Handle());
  EXPECT_EQ(TSafeObject::FromHandle(old), nullptr);
}

TEST(SafeObject, CastsCheckTheKindOfObject) {
  TCursorLike cursor;
  TDirectoryLike directory;
  EXPECT_EQ(SafeObjectCast<TCursorLike>(cursor.Handle()), &cursor);
  // The directory is live, so this nullptr comes from the dynamic_cast; the unknown handle below
  // already fails in the lookup.
  EXPECT_EQ(SafeObjectCast<TCursorLike>(directory.Handle()), nullptr);
  EXPECT_EQ(SafeObjectCast<TDirectoryLike>(directory.Handle()), &directory);
  EXPECT_EQ(SafeObjectCast<TCursorLike>(0xFFFFFFFF), nullptr);
}

}  // namespace
}  // namespace norvik
