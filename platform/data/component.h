// TComponent: the ownership, naming and notification model of the data-access classes and of
// the engine's components (engine, session, database, datasets, data sources).
//
// Ownership: a component created with an owner is freed by it (the owner's destructor frees
// its components, last first); freeing a component earlier takes it out of its owner's list.
// Components without an owner belong to whoever created them.
//
// Names: a component's name is unique (ignoring ASCII case) among the components of its
// owner; EComponentError reports a clash.
//
// Notifications: when a component joins or leaves an owner, the owner's Notification hears of
// it and passes it on to every component it owns, so siblings learn of each other. A component
// that keeps a pointer to one outside its owner asks for FreeNotification and hears when that
// one goes. The component named in a notification may be half made (a join arrives from the
// base constructor) or half destroyed (a leave may arrive from the base destructor): receivers
// compare or forget the pointer, they do not call it.
//
// States: csLoading while a program sets the properties of a component that is being restored
// (BeginLoading ... EndLoading, after which Loaded runs); csDesigning for components that live
// in a designer (inherited from the owner at construction); csDestroying from the start of
// destruction (derived destructors call Destroying first so that what they call knows it).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/enum_set.h"

namespace norvik {

enum class TComponentStateFlag : uint8_t { csLoading, csDesigning, csDestroying };
using TComponentState = TEnumSet<TComponentStateFlag>;

enum class TOperation : uint8_t { opInsert, opRemove };

class EComponentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TComponent {
 public:
  explicit TComponent(TComponent* owner = nullptr);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return FOwner; }
  const std::string& Name() const { return FName; }
  virtual void SetName(const std::string& value);

  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  TComponent* Components(int index) const { return FComponents[index]; }
  // The owned component of this name (ASCII case ignored), or null.
  TComponent* FindComponent(std::string_view name) const;

  TComponentState ComponentState() const { return FComponentState; }
  bool IsLoading() const { return FComponentState.Contains(TComponentStateFlag::csLoading); }
  bool IsDesigning() const { return FComponentState.Contains(TComponentStateFlag::csDesigning); }
  bool IsDestroying() const { return FComponentState.Contains(TComponentStateFlag::csDestroying); }

  // Takes ownership of a component (from its former owner, if any).
  void InsertComponent(TComponent* component);
  // Gives up ownership; the component lives on without an owner.
  void RemoveComponent(TComponent* component);

  // Asks to hear (Notification with opRemove) when Component is freed; both sides forget the
  // link when either goes.
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

  // Marks this component and those it owns as living in a designer (or not).
  void SetDesigning(bool value);

  // Restoring properties: BeginLoading marks this component and those it owns as loading;
  // EndLoading runs Loaded on the owned ones (each after its own components) and then on
  // this one.
  void BeginLoading();
  void EndLoading();

 protected:
  // Ends the loading state; overrides apply what they only recorded while loading.
  virtual void Loaded();
  // A component joined or left this one's owned components, or a component this one asked to
  // hear of is going. The base forgets a going free-notification link and passes the notice
  // on to every owned component.
  virtual void Notification(TComponent* component, TOperation operation);
  // Marks this component and those it owns as being destroyed.
  void Destroying();

 private:
  void SetLoadingFlag();
  void ValidateName(const TComponent* component, const std::string& name) const;

  TComponent* FOwner = nullptr;
  std::string FName;
  std::vector<TComponent*> FComponents;
  std::vector<TComponent*> FFreeNotifies;
  TComponentState FComponentState;
};

// Case-insensitive comparison of names and identifiers under the process code page (locale 0).
bool AnsiSameText(std::string_view a, std::string_view b);
int AnsiCompareText(std::string_view a, std::string_view b);

}  // namespace norvik
