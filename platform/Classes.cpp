/*
 * Keeps the ownership tree of components: a component joins its owner's list when constructed,
 * leaves it when destroyed, and deletes what it still owns. The loading and designing states pass
 * from an owner to a component created under it. EndLoading later calls Loaded on the root first,
 * then on what it owns in creation order, to end the loading state.
 */
#include "platform/Classes.h"

#include <algorithm>

#include "platform/SysUtils.h"

// FUtf8 is converted from FMessage, as Msg has been moved from by then; FMessage must stay
// declared before it.
Exception::Exception(std::wstring Msg) : FMessage(std::move(Msg)), FUtf8(Utf16ToUtf8(FMessage)) {}

TComponent::TComponent(TComponent* AOwner) {
  if (AOwner != nullptr) {
    AOwner->Insert(this);
    FComponentState |= AOwner->FComponentState & (csLoading | csDesigning);
  }
}

TComponent::~TComponent() {
  FComponentState |= csDestroying;
  // Owned components go first, the last created first.
  while (!FComponents.empty()) {
    TComponent* c = FComponents.back();
    FComponents.pop_back();
    // Without an owner the child's destructor skips Remove: its entry is already off the list.
    c->FOwner = nullptr;
    delete c;
  }
  if (FOwner != nullptr) FOwner->Remove(this);
}

void TComponent::Insert(TComponent* C) {
  FComponents.push_back(C);
  C->FOwner = this;
}

void TComponent::Remove(TComponent* C) {
  auto it = std::find(FComponents.begin(), FComponents.end(), C);
  if (it != FComponents.end()) FComponents.erase(it);
}

void TComponent::SetDesigning(bool Value) {
  if (Value)
    FComponentState |= csDesigning;
  else
    FComponentState &= static_cast<TComponentState>(~csDesigning);
  for (TComponent* c : FComponents) c->SetDesigning(Value);
}

void TComponent::Loaded() { FComponentState &= static_cast<TComponentState>(~csLoading); }

void TComponent::BeginLoading(TComponent* Root) { Root->FComponentState |= csLoading; }

void TComponent::EndLoading(TComponent* Root) {
  // A copy, so that a component created by a notification is not notified
  // (it was never loaded).
  std::vector<TComponent*> order = Root->FComponents;
  Root->Loaded();
  for (TComponent* c : order)
    if (c->FComponentState & csLoading) c->Loaded();
}
