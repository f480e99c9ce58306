// Component framework core: objects, method-pointer events, exceptions,
// components with owners and the end-of-loading notification.
// Portable: it builds natively for the host tests and for both Windows targets.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "platform/Types.h"

class TObject {
public:
  virtual ~TObject() = default;
};

// An event is a method pointer: an object together with a routine. It counts
// as assigned when its routine is set. Data and Code allow comparing two
// events for identity (same object, same routine).
template <class... A>
class TEvent {
public:
  TEvent() = default;
  template <class O, class C>
  TEvent(O* Object, void (C::*Method)(A...)) : FData(static_cast<C*>(Object)) {
    C* Obj = static_cast<C*>(Object);
    FCall = [Obj, Method](A... a) { (Obj->*Method)(a...); };
    static_assert(sizeof(Method) <= sizeof(FCode));
    std::memcpy(FCode.data(), &Method, sizeof(Method));
  }
  bool Assigned() const { return static_cast<bool>(FCall); }
  explicit operator bool() const { return Assigned(); }
  void operator()(A... a) const { FCall(a...); }
  bool operator==(const TEvent& o) const { return FData == o.FData && FCode == o.FCode && Assigned() == o.Assigned(); }
  const void* Data() const { return FData; }

private:
  std::function<void(A...)> FCall;
  const void* FData = nullptr;
  std::array<unsigned char, 2 * sizeof(void*)> FCode{};
};

using TNotifyEvent = TEvent<TObject*>;
using TCloseQueryEvent = TEvent<TObject*, bool&>;
using TKeyPressEvent = TEvent<TObject*, wchar_t&>;

enum TShiftStateItem : std::uint8_t { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32 };
using TShiftState = std::uint8_t;
using TMouseMoveEvent = TEvent<TObject*, TShiftState, int, int>;

// Base of every error the framework raises; Message is what the default
// error handling shows.
class Exception : public std::exception {
public:
  explicit Exception(std::wstring Msg);
  const std::wstring& Message() const { return FMessage; }
  const char* what() const noexcept override { return FUtf8.c_str(); }

private:
  std::wstring FMessage;
  std::string FUtf8;
};

class EInvalidCast : public Exception {
public:
  using Exception::Exception;
};

class ERegistryException : public Exception {
public:
  using Exception::Exception;
};

class EOSError : public Exception {
public:
  using Exception::Exception;
};

enum TComponentStateItem : std::uint8_t { csLoading = 1, csDesigning = 2, csDestroying = 4 };
using TComponentState = std::uint8_t;

class TComponent : public TObject {
public:
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return FOwner; }
  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  TComponent* Components(int Index) const { return FComponents.at(static_cast<std::size_t>(Index)); }

  const std::wstring& Name() const { return FName; }
  void SetName(std::wstring Value) { FName = std::move(Value); }

  TComponentState ComponentState() const { return FComponentState; }
  // Marks the component (and what it owns) as being edited in a form designer.
  void SetDesigning(bool Value);

  // End-of-loading notification: sent once after the owner's design data has
  // been read; the base clears the loading state.
  virtual void Loaded();

  // Sets the loading state on Root; components created with Root as owner
  // while it lasts are loading too.
  static void BeginLoading(TComponent* Root);
  // Sends the end-of-loading notification to Root and then to the
  // components it owns, in loading (creation) order.
  static void EndLoading(TComponent* Root);

private:
  void Insert(TComponent* C);
  void Remove(TComponent* C);

  TComponent* FOwner = nullptr;
  std::vector<TComponent*> FComponents;
  std::wstring FName;
  TComponentState FComponentState = 0;
};

// Checked conversion of a component to a class: nullptr stays nullptr, an
// object of another class raises EInvalidCast.
template <class T>
T* ComponentAs(TComponent* C) {
  if (C == nullptr) return nullptr;
  if (auto* t = dynamic_cast<T*>(C)) return t;
  throw EInvalidCast(L"Ungültige Typumwandlung");
}
