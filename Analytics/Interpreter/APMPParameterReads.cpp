/*
 * Serves reads from kept_, a table keyed by the address of a host value's shared storage. An array
 * or dictionary is converted into an entry there when it has none, and copyOf then builds the
 * value handed out; other kinds have no such address and bypass the table. Conversion and copying
 * are both charged to the run, and trace reports the kept conversions to the tracer.
 */
#include "Analytics/Interpreter/APMPParameterReads.h"

#include "Analytics/Interpreter/APMPArrayValue.h"
#include "Analytics/Interpreter/APMPMapValue.h"
#include "Analytics/Interpreter/APMPRuntimeEntityConverter.h"

namespace {

// A copy of a conversion: new arrays and maps all the way down; texts,
// names and numbers shared, as nothing changes them.
APMPRuntimeValue copyOf(const APMPRuntimeValue& value, APMPExec& x) {
  if (const APMPArrayValue* array = value.asArray()) {
    // Paid before the elements are reserved, so a copy the run cannot afford allocates nothing at
    // this level.
    if (!x.chargeWork(APMPExec::kObjectCost + APMPExec::kSlotCost * array->count())) return APMPRuntimeValue();
    std::vector<APMPRuntimeValue> elements;
    elements.reserve(array->count());
    for (const APMPRuntimeValue& e : array->elements()) {
      elements.push_back(e.isArray() || e.isMap() ? copyOf(e, x) : e);
      if (x.failed()) return APMPRuntimeValue();
    }
    return APMPRuntimeValue(new APMPArrayValue(std::move(elements)));
  }
  if (const APMPMapValue* map = value.asMap()) {
    const APMPPropertyMap& from = map->properties();
    if (!x.chargeWork(APMPExec::kObjectCost + APMPParameterReads::kCopiedEntryCost * from.size()))
      return APMPRuntimeValue();
    APMPRuntimeValue copy(new APMPMapValue());
    APMPPropertyMap& to = copy.asMap()->properties();
    // Taking all entries at once also shares the source's index, so the loop below has only nested
    // arrays and maps to deal with.
    to.copyFrom(from);
    for (const APMPPropertyMap::Entry& e : from.entries()) {
      if (!e.value.isArray() && !e.value.isMap()) continue;
      APMPRuntimeValue inner = copyOf(e.value, x);
      if (x.failed()) return APMPRuntimeValue();
      to.setValue(e.name.asString(), std::move(inner));
    }
    return copy;
  }
  return value;
}

}  // namespace

APMPRuntimeValue APMPParameterReads::read(const APMPPlatformObject& parameter, APMPExec& x, APMPError* error) {
  const void* storage = parameter.sharedStorage();
  // Other kinds cost about as much to convert as to copy.
  if (!storage) return APMPRuntimeEntityConverter::runtimeValueFromNSObject(parameter, error, &x);
  auto it = kept_.find(storage);
  if (it == kept_.end()) {
    // The conversion, and its place among those kept.
    if (!x.chargeWork(APMPExec::kObjectCost)) {
      // An error the caller already holds is not overwritten.
      if (error && !*error) *error = x.error;
      return APMPRuntimeValue();
    }
    APMPRuntimeValue converted = APMPRuntimeEntityConverter::runtimeValueFromNSObject(parameter, error, &x);
    if (error && *error) return APMPRuntimeValue();
    // Reached only after a conversion without a reported error, so a failed one leaves no entry
    // behind.
    it = kept_.emplace(storage, Kept{parameter, std::move(converted)}).first;
  }
  // The first read gets a copy too; otherwise the program's changes to it would show up in later
  // reads.
  APMPRuntimeValue copy = copyOf(it->second.converted, x);
  if (x.failed()) {
    if (error && !*error) *error = x.error;
    return APMPRuntimeValue();
  }
  return copy;
}

void APMPParameterReads::trace(APMPTracer& t) const {
  for (const auto& [storage, kept] : kept_) {
    if (APMPHeapObject* o = kept.converted.object()) t.visit(o);
  }
}

size_t APMPParameterReads::footprint() const { return kept_.size() * (sizeof(Kept) + 32); }
