/*
 * Checks the ownership, naming, notification and loading rules of TComponent on real objects, and
 * the two text comparisons its naming goes with. TProbe appends to the shared gLog as it is freed,
 * notified or loaded, so a test can check the order of steps as well as their outcome. The
 * ComponentTest fixture empties that log before each of its tests.
 */
#include "platform/data/component.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvik {
namespace {

std::vector<std::string> gLog;

// A component that logs its end, the notices it hears and its Loaded step.
class TProbe : public TComponent {
 public:
  explicit TProbe(TComponent* owner, std::string tag) : TComponent(owner), FTag(std::move(tag)) {}
  ~TProbe() override {
    // Runs while the object is still a TProbe. The entry below is written before the base
    // destructor frees the owned components, so an owner is logged ahead of them.
    Destroying();
    gLog.push_back("free " + FTag);
  }
  TComponent* Watched = nullptr;

 protected:
  void Notification(TComponent* component, TOperation operation) override {
    TComponent::Notification(component, operation);
    // Clearing the pointer avoids a dangling Watched, and a repeated notice about the same
    // component would log nothing.
    if (operation == TOperation::opRemove && component == Watched) {
      gLog.push_back(FTag + " lost watched");
      Watched = nullptr;
    }
  }
  void Loaded() override {
    TComponent::Loaded();
    gLog.push_back("loaded " + FTag);
  }

 private:
  std::string FTag;
};

class ComponentTest : public ::testing::Test {
 protected:
  void SetUp() override { gLog.clear(); }
};

TEST_F(ComponentTest, OwnerFreesItsComponentsLastFirst) {
  {
    TProbe owner(nullptr, "owner");
    new TProbe(&owner, "a");
    new TProbe(&owner, "b");
    auto* c = new TProbe(&owner, "c");
    EXPECT_EQ(owner.ComponentCount(), 3);
    delete c;  // freed early: leaves the owner's list
    EXPECT_EQ(owner.ComponentCount(), 2);
  }
  // c is logged first because it was deleted inside the block; the owner then frees b before a,
  // the reverse of their creation.
  EXPECT_EQ(gLog, (std::vector<std::string>{"free c", "free owner", "free b", "free a"}));
}

TEST_F(ComponentTest, NamesAreUniqueAmongSiblingsIgnoringCase) {
  TComponent owner;
  auto* a = new TComponent(&owner);
  a->SetName("Table1");
  auto* b = new TComponent(&owner);
  EXPECT_THROW(b->SetName("TABLE1"), EComponentError);
  b->SetName("Table2");
  EXPECT_EQ(owner.FindComponent("table2"), b);
  EXPECT_EQ(owner.FindComponent("nosuch"), nullptr);
  // The same name under another owner is fine; moving it into a clash is not.
  TComponent other;
  auto* c = new TComponent(&other);
  c->SetName("Table1");
  // The clash has to be found before c leaves its present owner, so that a refused move changes
  // nothing.
  EXPECT_THROW(owner.InsertComponent(c), EComponentError);
  EXPECT_EQ(c->Owner(), &other);
}

TEST_F(ComponentTest, SiblingsAndFreeNotificationsHearOfAComponentThatGoes) {
  TComponent form;
  auto* sibling = new TProbe(&form, "sibling");
  auto* target = new TComponent(&form);
  sibling->Watched = target;
  delete target;
  EXPECT_EQ(sibling->Watched, nullptr);

  // Outside the owner: only a free notification tells.
  TComponent elsewhere;
  auto* remote = new TComponent(&elsewhere);
  sibling->Watched = remote;
  sibling->FreeNotification(remote);
  delete remote;
  EXPECT_EQ(sibling->Watched, nullptr);
  // One entry for each deletion: being told twice of the same component would not show here, since
  // Watched is already null.
  EXPECT_EQ(gLog, (std::vector<std::string>{"sibling lost watched", "sibling lost watched"}));

  // A watcher that goes first is forgotten by the one it watched.
  auto* watcher = new TProbe(nullptr, "watcher");
  auto* watched = new TComponent(nullptr);
  watcher->FreeNotification(watched);
  delete watcher;
  delete watched;  // must not notify the freed watcher
}

TEST_F(ComponentTest, LoadingRunsLoadedOwnedFirstAndDesigningIsInherited) {
  TProbe root(nullptr, "root");
  root.SetDesigning(true);
  // The child is created after SetDesigning, so it has to take the state from its owner.
  auto* child = new TProbe(&root, "child");
  EXPECT_TRUE(child->IsDesigning());
  root.BeginLoading();
  EXPECT_TRUE(root.IsLoading());
  EXPECT_TRUE(child->IsLoading());
  root.EndLoading();
  EXPECT_FALSE(child->IsLoading());
  EXPECT_FALSE(root.IsLoading());
  EXPECT_EQ(gLog, (std::vector<std::string>{"loaded child", "loaded root"}));
}

TEST(AnsiTextTest, ComparesIgnoringCase) {
  EXPECT_TRUE(AnsiSameText("Session1", "SESSION1"));
  EXPECT_FALSE(AnsiSameText("Session1", "Session2"));
  // Case must be ignored for order too: by plain byte values 'a' (97) would sort after 'A' (65).
  EXPECT_LT(AnsiCompareText("abc", "ABD"), 0);
}

}  // namespace
}  // namespace norvik
