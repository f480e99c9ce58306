// One scope guard for a flag or a counter: the variable takes a value for
// the guard's scope and gets its old one back at the end, also when an
// exception passes. A counter of nested scopes is given its value plus one.
#pragma once

template <class T>
class TScopedValue {
public:
  TScopedValue(T& Variable, T Value) : FVariable(Variable), FOld(Variable) { FVariable = Value; }
  ~TScopedValue() { FVariable = FOld; }
  TScopedValue(const TScopedValue&) = delete;
  TScopedValue& operator=(const TScopedValue&) = delete;

private:
  T& FVariable;
  T FOld;
};
