/*
 * Converts programs in both directions between protobuf messages and the interpreter's entity
 * trees. Each direction walks a tree depth first and keeps arguments in their order. Reading is
 * limited in depth and can fail, and the failure is passed up through every enclosing call;
 * writing builds new messages and reports no errors. Whether the activities list exists at all is
 * carried across, apart from whether it has entries. Loading a program chains the reading
 * direction to event editing.
 */
#include "Analytics/Interpreter/Messages/APMPProgramMessageConverter.h"

#include "Analytics/Interpreter/APMPEventEditing.h"
#include "Analytics/Interpreter/APMPRuntimeEntityConverter.h"
#include "Analytics/Protobuf/APMPBFieldAccess.h"

namespace {

// RuntimeEntity field indexes.
enum { kType = 0, kValue = 1, kFunctionName = 2, kStringValue = 3, kBoolValue = 4, kNumberValue = 5 };

// m's arguments are moved out of it as they are converted, each into the one
// element object of this level: copying every argument's subtree at every
// level made a tree's conversion cost its depth squared (a 4.5 KB program
// of one deep instruction took 0.3 s). m is the caller's own copy.
bool convert(APMPBRuntimeEntity& m, APMPEntity* out, APMPError* error, int depth) {
  // The root is depth 0, so kMaxNesting levels of arguments may lie below it. The test precedes
  // any recursion, which bounds the stack used by a hostile or broken tree.
  if (depth > APMPRuntimeEntityConverter::kMaxNesting) {
    if (error) *error = APMPError::interpreter(kAPMPErrBudget);
    return false;
  }
  *out = APMPEntity();
  // Type, boolean and number are read only when present, so that an absent field stays unset and
  // is not mistaken for 0 or false.
  if (APMPBHasField(&m, kType)) out->type = APMPBGetInt32(&m, kType);
  out->functionName = APMPBGetString(&m, kFunctionName);
  out->stringValue = APMPBGetString(&m, kStringValue);
  if (APMPBHasField(&m, kBoolValue)) out->booleanValue = APMPBGetBool(&m, kBoolValue);
  if (APMPBHasField(&m, kNumberValue)) out->numberValue = APMPBGetDouble(&m, kNumberValue);
  APMPBRuntimeEntity argument;
  bool converted = true;
  // The result of the walk itself is not used, so the callback records a failure in `converted` as
  // well as returning it. One `argument` serves all the elements of this level; each recursive
  // call has its own for the level below.
  APMPBTakeEachMessage(&m, kValue, &argument, [&] {
    APMPEntity e;
    if (!convert(argument, &e, error, depth + 1)) return converted = false;
    out->arguments.push_back(std::move(e));
    return true;
  });
  return converted;
}

}  // namespace

bool APMPProgramMessageConverter::entityFromMessage(const APMPBRuntimeEntity& message, APMPEntity* out,
                                                    APMPError* error) {
  // One copy, taken apart as it converts; a record that does not copy (one
  // left uninitialised) does not convert.
  auto copy = message.copy();
  // This failure leaves `error` untouched, so a false result does not imply that an error was
  // filled in.
  if (copy == nullptr) {
    *out = APMPEntity();
    return false;
  }
  return convert(*copy, out, error, 0);
}

// `out` is reset first and then filled as conversion goes, so after a failure it holds the
// instructions and activities finished up to that point. Each instruction and each activity
// statement starts again at depth 0: the nesting limit applies to each tree, not to the program.
bool APMPProgramMessageConverter::programFromMessage(const APMPBProgram& message, APMPProgram* out, APMPError* error) {
  *out = APMPProgram();
  for (const auto& instruction : APMPBGetMessageArray<APMPBRuntimeEntity>(&message, 0)) {
    APMPEntity e;
    if (!convert(*instruction, &e, error, 0)) return false;
    out->instructions.push_back(std::move(e));
  }
  // The list is created as soon as the field is present, before its contents are read, so an empty
  // activities message stays different from none.
  if (APMPBHasField(&message, 1)) {
    out->activities.emplace();
    auto activities = APMPBGetMessage<APMPBSornActivities>(&message, 1);
    if (activities) {
      for (const auto& activity : APMPBGetMessageArray<APMPBSornActivity>(activities.get(), 0)) {
        APMPActivity a;
        a.name = APMPBGetString(activity.get(), 0);
        for (const auto& statement : APMPBGetMessageArray<APMPBRuntimeEntity>(activity.get(), 1)) {
          APMPEntity e;
          if (!convert(*statement, &e, error, 0)) return false;
          a.data.push_back(std::move(e));
        }
        out->activities->push_back(std::move(a));
      }
    }
  }
  return true;
}

// Only fields that are set in the entity are written, which keeps unset apart from 0, false or an
// empty string. Children are built completely before being attached to their parent.
std::shared_ptr<APMPBRuntimeEntity> APMPProgramMessageConverter::messageFromEntity(const APMPEntity& entity) {
  auto m = std::make_shared<APMPBRuntimeEntity>();
  if (entity.type) APMPBSetInt32(m.get(), kType, *entity.type);
  if (entity.functionName) APMPBSetString(m.get(), kFunctionName, *entity.functionName);
  if (entity.stringValue) APMPBSetString(m.get(), kStringValue, *entity.stringValue);
  if (entity.booleanValue) APMPBSetBool(m.get(), kBoolValue, *entity.booleanValue);
  if (entity.numberValue) APMPBSetDouble(m.get(), kNumberValue, *entity.numberValue);
  // An entity without arguments leaves the field alone instead of storing an empty array.
  if (!entity.arguments.empty()) {
    std::vector<std::shared_ptr<APMPBRuntimeEntity>> args;
    for (const APMPEntity& a : entity.arguments) args.push_back(messageFromEntity(a));
    APMPBSetMessageArray(m.get(), kValue, args);
  }
  return m;
}

std::shared_ptr<APMPBProgram> APMPProgramMessageConverter::messageFromProgram(const APMPProgram& program) {
  auto m = std::make_shared<APMPBProgram>();
  std::vector<std::shared_ptr<APMPBRuntimeEntity>> instructions;
  for (const APMPEntity& e : program.instructions) instructions.push_back(messageFromEntity(e));
  // Unlike an entity's arguments, the instruction array is stored even when it is empty.
  APMPBSetMessageArray(m.get(), 0, instructions);
  if (program.activities) {
    std::vector<std::shared_ptr<APMPBSornActivity>> list;
    for (const APMPActivity& a : *program.activities) {
      auto activity = std::make_shared<APMPBSornActivity>();
      if (a.name) APMPBSetString(activity.get(), 0, *a.name);
      std::vector<std::shared_ptr<APMPBRuntimeEntity>> data;
      for (const APMPEntity& e : a.data) data.push_back(messageFromEntity(e));
      APMPBSetMessageArray(activity.get(), 1, data);
      list.push_back(activity);
    }
    // Written whenever the program has a list, even an empty one, to match the presence test in
    // programFromMessage.
    APMPBSornActivities activities;
    APMPBSetMessageArray(&activities, 0, list);
    APMPBSetMessage(m.get(), 1, &activities);
  }
  return m;
}

// Editing is called only with a completely converted program; when conversion fails it is not
// touched. After that, the result is whatever editing returns.
bool APMPProgramMessageConverter::loadProgram(APMPEventEditing& editing, const APMPBProgram& message,
                                              APMPError* error) {
  APMPProgram program;
  if (!programFromMessage(message, &program, error)) return false;
  return editing.loadProgram(program, error);
}
