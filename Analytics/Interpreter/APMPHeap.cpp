/*
 * Links every reference-counted object into the heap that is current when it is constructed, so
 * that the heap can walk its own objects and find garbage cycles. Plain counting frees what no
 * cycle holds; collectCycles finds the rest and breaks their references so that counting can free
 * them too. Each linked object keeps one count on its heap, so the heap goes only after its last
 * object and last outside holder. The intern table maps a text to one string object by plain
 * pointer and keeps none of them alive.
 */
#include "Analytics/Interpreter/APMPHeap.h"

#include <vector>

#include "Analytics/Interpreter/APMPStringValue.h"

namespace {

thread_local APMPHeap* tCurrentHeap = nullptr;
thread_local std::vector<APMPHeapObject*>* tPending = nullptr;
thread_local bool tDraining = false;

APMPHeap* fallbackHeap() {
  // Shared by objects made outside any runtime (hosts building values); kept
  // for the process so that such objects never outlive their heap.
  static APMPHeap* heap = APMPHeap::create();
  return heap;
}

}  // namespace

APMPHeapObject::APMPHeapObject(APMPKind kind) : kind_(kind), heap_(APMPHeap::current()) { heap_->link(this); }

APMPHeapObject::~APMPHeapObject() { heap_->unlink(this); }

void APMPHeapObject::destroy(APMPHeapObject* object) {
  // Deleting an object can drop the last count of another and come back here. That nested call
  // only queues: in a chain A, B, C, deleting A queues B, and the loop below deletes B, which
  // queues C, so the stack stays flat.
  if (tDraining) {
    if (!tPending) tPending = new std::vector<APMPHeapObject*>();
    tPending->push_back(object);
    return;
  }
  tDraining = true;
  delete object;
  while (tPending && !tPending->empty()) {
    APMPHeapObject* next = tPending->back();
    tPending->pop_back();
    delete next;
  }
  delete tPending;
  tPending = nullptr;
  tDraining = false;
}

APMPHeap* APMPHeap::current() { return tCurrentHeap ? tCurrentHeap : fallbackHeap(); }

APMPHeap* APMPHeap::create() { return new APMPHeap(); }

APMPHeap::~APMPHeap() = default;

void APMPHeap::releaseHeap() {
  if (--holders_ == 0) delete this;
}

void APMPHeap::link(APMPHeapObject* o) {
  // Balanced by releaseHeap in unlink.
  retainHeap();
  o->next_ = head_;
  if (head_) head_->prev_ = o;
  head_ = o;
  ++count_;
  ++made_;
  ++madeSinceCollect_;
}

void APMPHeap::unlink(APMPHeapObject* o) {
  if (o->prev_) o->prev_->next_ = o->next_;
  else head_ = o->next_;
  if (o->next_) o->next_->prev_ = o->prev_;
  --count_;
  // Must stay last: it may delete this heap.
  releaseHeap();
}

APMPStringValue* APMPHeap::intern(std::u16string_view text) {
  auto it = interned_.find(text);
  if (it != interned_.end()) return it->second;
  // Makes the new string join this heap, whichever heap is current on the thread.
  APMPHeapScope scope(this);
  auto* s = new APMPStringValue(std::u16string(text));
  s->interned_ = true;
  // The key views the string's own text, so the entry must be erased before the string dies. The
  // table takes no count; the caller must hold the result.
  interned_.emplace(std::u16string_view(s->text_), s);
  return s;
}

APMPStringValue* APMPHeap::intern(APMPStringValue* string) {
  if (string->interned_ && string->heap() == this) return string;
  auto it = interned_.find(std::u16string_view(string->text_));
  if (it != interned_.end()) return it->second;
  // A string of another heap is copied, so the table points only at this heap's objects.
  if (string->heap() != this) return intern(std::u16string_view(string->text_));
  string->interned_ = true;
  interned_.emplace(std::u16string_view(string->text_), string);
  return string;
}

void APMPHeap::forgetInterned(APMPStringValue* s) {
  auto it = interned_.find(std::u16string_view(s->text_));
  // Another string may have the same text without being the interned one; its end must leave the
  // entry alone.
  if (it != interned_.end() && it->second == s) interned_.erase(it);
}

namespace {

class CountingTracer final : public APMPTracer {
 public:
  explicit CountingTracer(APMPHeap* heap) : heap_(heap) {}
  void visit(APMPHeapObject* o) override {
    // Objects of other heaps are skipped, as their gcRefs_ was not set up by this collection.
    if (o && o->heap() == heap_) --refsOf(o);
  }
  static uint32_t& refsOf(APMPHeapObject* o);

 private:
  APMPHeap* heap_;
};

}  // namespace

// The collector needs the private bookkeeping fields; a small friend shim.
struct APMPHeapCollector {
  static uint32_t& refs(APMPHeapObject* o) { return o->gcRefs_; }
  static uint8_t& mark(APMPHeapObject* o) { return o->gcMark_; }
  static APMPHeapObject* next(APMPHeapObject* o) { return o->next_; }
};

uint32_t& CountingTracer::refsOf(APMPHeapObject* o) { return APMPHeapCollector::refs(o); }

namespace {

class MarkingTracer final : public APMPTracer {
 public:
  MarkingTracer(APMPHeap* heap, std::vector<APMPHeapObject*>* stack) : heap_(heap), stack_(stack) {}
  void visit(APMPHeapObject* o) override {
    // Marking before pushing puts each object on the stack at most once, so cycles end.
    if (o && o->heap() == heap_ && !APMPHeapCollector::mark(o)) {
      APMPHeapCollector::mark(o) = 1;
      stack_->push_back(o);
    }
  }

 private:
  APMPHeap* heap_;
  std::vector<APMPHeapObject*>* stack_;
};

}  // namespace

void APMPHeap::collectCycles() {
  // Keeps the heap alive if the releases below free its last object.
  retainHeap();
  // 1. References from outside the heap = count - references from heap objects.
  for (APMPHeapObject* o = head_; o; o = APMPHeapCollector::next(o)) {
    APMPHeapCollector::refs(o) = o->refCount();
    APMPHeapCollector::mark(o) = 0;
  }
  CountingTracer counter(this);
  // What is left in gcRefs_ is the count held from outside. If A and B hold only each other, both
  // go from 1 to 0; if a local value also holds A, A keeps 1 and marks B through its trace. A
  // trace must therefore visit once for each counted reference.
  for (APMPHeapObject* o = head_; o; o = APMPHeapCollector::next(o)) o->trace(counter);
  // 2. Mark everything reachable from externally held objects.
  std::vector<APMPHeapObject*> stack;
  MarkingTracer marker(this, &stack);
  for (APMPHeapObject* o = head_; o; o = APMPHeapCollector::next(o)) {
    if (APMPHeapCollector::refs(o) > 0 && !APMPHeapCollector::mark(o)) {
      APMPHeapCollector::mark(o) = 1;
      stack.push_back(o);
    }
  }
  while (!stack.empty()) {
    APMPHeapObject* o = stack.back();
    stack.pop_back();
    o->trace(marker);
  }
  // 3. The rest is garbage held only by itself: break its references.
  std::vector<APMPHeapObject*> garbage;
  for (APMPHeapObject* o = head_; o; o = APMPHeapCollector::next(o)) {
    if (!APMPHeapCollector::mark(o)) garbage.push_back(o);
  }
  // Without this extra count, clearing one object could free another that is still in the list.
  for (APMPHeapObject* o : garbage) o->retain();
  for (APMPHeapObject* o : garbage) o->clearReferences();
  for (APMPHeapObject* o : garbage) o->release();
  madeSinceCollect_ = 0;
  // Sets the next threshold: 300 survivors give 1024, 5000 give 5000.
  survivors_ = count_ > 1024 ? count_ : 1024;
  releaseHeap();
}

size_t APMPHeap::footprint() const {
  // A block's malloc header, and an interned name's node in the name table.
  constexpr size_t kBlockOverhead = 16;
  constexpr size_t kInternedName = 40;
  size_t bytes = interned_.size() * kInternedName + interned_.bucket_count() * sizeof(void*);
  for (const APMPHeapObject* o = head_; o; o = o->next_) bytes += o->footprint() + kBlockOverhead;
  return bytes;
}

void APMPHeap::collectCyclesIfDue() {
  if (madeSinceCollect_ >= survivors_) collectCycles();
}

// Scopes must end in the reverse order of their making, and the heap must outlive them, as no
// count is taken.
APMPHeapScope::APMPHeapScope(APMPHeap* heap) : previous_(tCurrentHeap) { tCurrentHeap = heap; }

APMPHeapScope::~APMPHeapScope() { tCurrentHeap = previous_; }
