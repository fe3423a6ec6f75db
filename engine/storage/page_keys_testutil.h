// Test helper of the index page tests: a page of key slots with memory of its own that counts
// its changes.
#pragma once

#include "engine/storage/index_page_keys.h"

namespace norvik::testing {

struct TOwnSlots {
  TByteBuffer Slots;
};

class TTestPage : private TOwnSlots, public TPageKeys {
 public:
  TTestPage() : TPageKeys(Slots) {}
  int Changes = 0;

 protected:
  void KeysChanged() override { ++Changes; }
};

}  // namespace norvik::testing
