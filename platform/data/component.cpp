/*
 * Maintains a tree of components in which an owner frees what it owns, and spreads notices and
 * state through it. InsertComponent and RemoveComponent change the owner's list and the
 * component's owner pointer together and call the owner's Notification, which passes the notice
 * down. Free-notification links join components regardless of ownership and are recorded on both
 * sides, so either one can undo them. The designing, destroying and loading flags are set by
 * walking down the same tree.
 */
#include "platform/data/component.h"

#include <algorithm>

#include "engine/library/ascii_text.h"
#include "engine/library/locale_collation.h"
#include "platform/data/data_errors.h"

namespace norvik {

namespace {

void Erase(std::vector<TComponent*>& list, const TComponent* component) {
  auto it = std::find(list.begin(), list.end(), component);
  if (it != list.end()) list.erase(it);
}

}  // namespace

TComponent::TComponent(TComponent* owner) {
  if (!owner) return;
  if (owner->IsDesigning()) FComponentState.Include(TComponentStateFlag::csDesigning);
  owner->InsertComponent(this);
}

TComponent::~TComponent() {
  Destroying();
  // Those who asked to hear of this component's end.
  while (!FFreeNotifies.empty()) {
    TComponent* other = FFreeNotifies.back();
    // Both halves of the link go before the call, so the loop ends whatever Notification does.
    FFreeNotifies.pop_back();
    Erase(other->FFreeNotifies, this);
    other->Notification(this, TOperation::opRemove);
  }
  while (!FComponents.empty()) {
    TComponent* component = FComponents.back();
    // Detached first, so the child's destructor finds no owner and does not call back into this
    // half-destroyed object.
    RemoveComponent(component);
    delete component;
  }
  if (FOwner) FOwner->RemoveComponent(this);
}

void TComponent::SetName(const std::string& value) {
  if (value == FName) return;
  if (FOwner) FOwner->ValidateName(this, value);
  FName = value;
}

void TComponent::ValidateName(const TComponent* component, const std::string& name) const {
  // Unnamed components do not clash, so an owner can hold several.
  if (name.empty()) return;
  for (const TComponent* sibling : FComponents) {
    if (sibling != component && AsciiEqualsIgnoreCase(sibling->FName, name)) {
      throw EComponentError(FormatMessage(SDuplicateName, {name}));
    }
  }
}

TComponent* TComponent::FindComponent(std::string_view name) const {
  if (name.empty()) return nullptr;
  for (TComponent* component : FComponents) {
    if (AsciiEqualsIgnoreCase(component->FName, name)) return component;
  }
  return nullptr;
}

void TComponent::InsertComponent(TComponent* component) {
  if (component->FOwner == this) return;
  // Checked before anything moves: a clash throws while the component is still with its former
  // owner.
  ValidateName(component, component->FName);
  if (component->FOwner) component->FOwner->RemoveComponent(component);
  FComponents.push_back(component);
  component->FOwner = this;
  Notification(component, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
  if (component->FOwner != this) return;
  // Sent before the erase, so the leaving component is among those that hear of it.
  Notification(component, TOperation::opRemove);
  Erase(FComponents, component);
  component->FOwner = nullptr;
}

void TComponent::FreeNotification(TComponent* component) {
  if (!component || component == this) return;
  if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), component) == FFreeNotifies.end()) {
    FFreeNotifies.push_back(component);
    component->FFreeNotifies.push_back(this);
  }
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  if (!component) return;
  Erase(FFreeNotifies, component);
  Erase(component->FFreeNotifies, this);
}

void TComponent::Notification(TComponent* component, TOperation operation) {
  if (operation == TOperation::opRemove) Erase(FFreeNotifies, component);
  // Last first; a receiver may free components of this list (or itself) on the way.
  for (size_t i = FComponents.size(); i > 0; --i) {
    // If five are owned and the last one's handler frees two others, i = 4 is skipped and the walk
    // goes on at 3.
    if (i > FComponents.size()) continue;
    FComponents[i - 1]->Notification(component, operation);
  }
}

void TComponent::SetDesigning(bool value) {
  FComponentState.Set(TComponentStateFlag::csDesigning, value);
  for (TComponent* component : FComponents) component->SetDesigning(value);
}

void TComponent::Destroying() {
  // A derived destructor may have called this already; the flag then spares a second walk.
  if (IsDestroying()) return;
  FComponentState.Include(TComponentStateFlag::csDestroying);
  for (TComponent* component : FComponents) component->Destroying();
}

void TComponent::SetLoadingFlag() {
  FComponentState.Include(TComponentStateFlag::csLoading);
  for (TComponent* component : FComponents) component->SetLoadingFlag();
}

void TComponent::BeginLoading() {
  SetLoadingFlag();
}

void TComponent::EndLoading() {
  // Loaded may create or free components: walk a copy and skip those gone meanwhile.
  const std::vector<TComponent*> owned = FComponents;
  for (TComponent* component : owned) {
    // Only the pointer is compared, since the object behind it may be gone.
    if (std::find(FComponents.begin(), FComponents.end(), component) == FComponents.end()) continue;
    // One whose loading has already ended does not get Loaded a second time.
    if (component->IsLoading()) component->EndLoading();
  }
  if (IsLoading()) Loaded();
}

// An override has to call this version, or the flag stays set and IsLoading keeps answering true.
void TComponent::Loaded() {
  FComponentState.Exclude(TComponentStateFlag::csLoading);
}

bool AnsiSameText(std::string_view a, std::string_view b) {
  return AnsiCompareText(a, b) == 0;
}

int AnsiCompareText(std::string_view a, std::string_view b) {
  return OSCompareStrings(0, a, b, 0, true);
}

}  // namespace norvik
