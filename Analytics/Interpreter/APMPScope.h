// A scope: variables by interned name, with a parent chain.
#pragma once

#include <string_view>

#include "Analytics/Interpreter/APMPExec.h"
#include "Analytics/Interpreter/APMPPropertyMap.h"

class APMPScope final : public APMPHeapObject {
 public:
  explicit APMPScope(APMPScope* parent);
  ~APMPScope() override;

  APMPScope* parent() const { return parent_; }
  APMPScope* createChildScope();  // new scope (reference count 0: hold it)
  bool hasName(const APMPStringValue* name) const;
  APMPRuntimeValue valueForName(const APMPStringValue* name) const;
  // As above, charging the scopes looked through past the first few (a
  // program can nest scopes hundreds deep).
  APMPRuntimeValue valueForName(const APMPStringValue* name, APMPExec& x) const;
  // setValue on the nearest scope that has the name; false when none has it.
  bool assign(APMPStringValue* name, APMPRuntimeValue value, APMPExec& x);
  void setValue(APMPStringValue* name, APMPRuntimeValue value);
  // As above, charging the scopes looked through as assign does; false (and
  // nothing set) when the budget cannot pay for them.
  bool setValue(APMPStringValue* name, APMPRuntimeValue value, APMPExec& x);
  void addValue(APMPStringValue* name, APMPRuntimeValue value);
  void addImmutableValue(APMPStringValue* name, APMPRuntimeValue value);
  void makeImmutable() { contents_.makeImmutable(); }
  APMPPropertyMap& contents() { return contents_; }

  // Text conveniences.
  bool hasName(std::u16string_view name) const;
  APMPRuntimeValue valueForName(std::u16string_view name) const;
  void setValue(std::u16string_view name, APMPRuntimeValue value);
  void addValue(std::u16string_view name, APMPRuntimeValue value);

  // The root scope's read-only counter binding: `name` reads as *counter.
  void bindCounter(APMPStringValue* name, const uint32_t* counter);

  void trace(APMPTracer& t) override;
  void clearReferences() override;
  size_t footprint() const override { return sizeof(*this) + contents_.footprint(); }

 private:
  // The nearest scope from here that holds `name` (null when none); the work
  // of finding it is added to `cost`, and whether a scope on the way to it
  // (or it) is immutable to `blocked`.
  APMPScope* holderOf(const APMPStringValue* name, uint64_t* cost, bool* blocked) const;
  // setValue once the holder (null for none) is found.
  void setIn(APMPScope* holder, bool blocked, APMPStringValue* name, APMPRuntimeValue value);

  APMPScope* parent_;
  APMPPropertyMap contents_;
  const APMPStringValue* counterName_ = nullptr;
  const uint32_t* counter_ = nullptr;
};
