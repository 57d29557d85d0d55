/*
 * Resolves variables by walking from a scope up through its parents, with interned name objects as
 * keys. Each scope holds a reference on its parent, so a child keeps the chain above it alive. The
 * variants that take an APMPExec first let holderOf find the scope and price the walk, and touch a
 * value only after that has been paid. The text overloads intern the name in the current heap and
 * forward to the others.
 */
#include "Analytics/Interpreter/APMPScope.h"

#include "Analytics/Interpreter/APMPHeap.h"

APMPScope::APMPScope(APMPScope* parent) : APMPHeapObject(APMPKind::kScope), parent_(parent) {
  if (parent_) parent_->retain();
}

APMPScope::~APMPScope() {
  if (parent_) parent_->release();
}

APMPScope* APMPScope::createChildScope() { return new APMPScope(this); }

bool APMPScope::hasName(const APMPStringValue* name) const {
  for (const APMPScope* s = this; s; s = s->parent_)
    if (s->contents_.hasName(name)) return true;
  return false;
}

APMPRuntimeValue APMPScope::valueForName(const APMPStringValue* name) const {
  for (const APMPScope* s = this; s; s = s->parent_) {
    if (const APMPPropertyMap::Entry* e = s->contents_.find(name)) {
      // The entry's own value is only a placeholder 0. Reading through the pointer makes every
      // lookup show the counter as it is at that moment.
      if (s->counter_ && name == s->counterName_) return APMPRuntimeValue::number(*s->counter_);
      return e->value;
    }
  }
  // A missing name and a variable holding undefined look alike here; hasName tells them apart.
  return APMPRuntimeValue();
}

namespace {

// Scopes looked through for nothing: as many as an ordinary program's names
// take, which the statement that reads them pays for.
constexpr uint64_t kFreeScopes = 8;
// Looking through a scope of a few names, and one of many (hashed).
constexpr uint64_t kScopeCost = 4;
constexpr uint64_t kHashedScopeCost = 16;

}  // namespace

APMPScope* APMPScope::holderOf(const APMPStringValue* name, uint64_t* cost, bool* blocked) const {
  uint64_t scopes = 0;
  for (const APMPScope* s = this; s; s = s->parent_) {
    // The scope that holds the name counts too. If it is the tenth and none is hashed, the ninth
    // and tenth add 4 each, for a cost of 8.
    if (++scopes > kFreeScopes) *cost += s->contents_.hashed() ? kHashedScopeCost : kScopeCost;
    // Noted before the name is tested, so an immutable holder blocks a write just as an immutable
    // scope passed on the way does.
    if (s->contents_.isImmutable()) *blocked = true;
    if (s->contents_.hasName(name)) return const_cast<APMPScope*>(s);
  }
  return nullptr;
}

APMPRuntimeValue APMPScope::valueForName(const APMPStringValue* name, APMPExec& x) const {
  uint64_t cost = 0;
  bool blocked = false;
  const APMPScope* holder = holderOf(name, &cost, &blocked);
  if (!x.chargeWork(cost) || !holder) return APMPRuntimeValue();
  // The search restarts at the holder and so ends at its first step, while still going through the
  // counter check.
  return holder->valueForName(name);
}

bool APMPScope::assign(APMPStringValue* name, APMPRuntimeValue value, APMPExec& x) {
  uint64_t cost = 0;
  bool blocked = false;
  APMPScope* holder = holderOf(name, &cost, &blocked);
  // Answers true although nothing was set: false would tell the caller that the name does not
  // exist, whereas the failure is in x.
  if (!x.chargeWork(cost)) return true;
  if (!holder) return false;
  // A blocked write is dropped without an error, and the name still counts as found.
  if (!blocked) holder->contents_.setValue(name, std::move(value));
  return true;
}

void APMPScope::setValue(APMPStringValue* name, APMPRuntimeValue value) {
  uint64_t cost = 0;
  bool blocked = false;
  setIn(holderOf(name, &cost, &blocked), blocked, name, std::move(value));
}

bool APMPScope::setValue(APMPStringValue* name, APMPRuntimeValue value, APMPExec& x) {
  uint64_t cost = 0;
  bool blocked = false;
  APMPScope* holder = holderOf(name, &cost, &blocked);
  if (!x.chargeWork(cost)) return false;
  setIn(holder, blocked, name, std::move(value));
  return true;
}

void APMPScope::setIn(APMPScope* holder, bool blocked, APMPStringValue* name, APMPRuntimeValue value) {
  // The nearest scope holding the name is updated, unless it or a scope on
  // the way to it is immutable; when none holds it, this scope gets it.
  if (holder) {
    if (!blocked) holder->contents_.setValue(name, std::move(value));
    return;
  }
  if (!contents_.isImmutable()) contents_.setValue(name, std::move(value));
}

// Works on this scope alone and never looks at the parents, so it can shadow an outer variable of
// the same name where setValue would update it.
void APMPScope::addValue(APMPStringValue* name, APMPRuntimeValue value) {
  if (contents_.isImmutable()) return;
  contents_.setValue(name, std::move(value));
}

void APMPScope::addImmutableValue(APMPStringValue* name, APMPRuntimeValue value) {
  if (contents_.isImmutable()) return;
  contents_.setImmutableValue(name, std::move(value));
}

bool APMPScope::hasName(std::u16string_view name) const { return hasName(APMPHeap::current()->intern(name)); }

APMPRuntimeValue APMPScope::valueForName(std::u16string_view name) const {
  return valueForName(APMPHeap::current()->intern(name));
}

void APMPScope::setValue(std::u16string_view name, APMPRuntimeValue value) {
  setValue(APMPHeap::current()->intern(name), std::move(value));
}

void APMPScope::addValue(std::u16string_view name, APMPRuntimeValue value) {
  addValue(APMPHeap::current()->intern(name), std::move(value));
}

// The pointer is kept, not the number, so the counter must outlive every read through this scope.
// The entry in contents_ makes the name visible to ordinary lookups.
void APMPScope::bindCounter(APMPStringValue* name, const uint32_t* counter) {
  contents_.setImmutableValue(name, APMPRuntimeValue::number(0));
  counterName_ = name;
  counter_ = counter;
}

void APMPScope::trace(APMPTracer& t) {
  if (parent_) t.visit(parent_);
  contents_.trace(t);
}

void APMPScope::clearReferences() {
  contents_.clear();
  if (parent_) {
    APMPScope* p = parent_;
    // Cleared before the release because the destructor also releases parent_, and a second
    // release would drop a reference this scope no longer owns.
    parent_ = nullptr;
    p->release();
  }
}
