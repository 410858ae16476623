#pragma once

#include <initializer_list>
#include <string>

#include "core/Function.h"
#include "core/Object.h"
#include "core/Record.h"

// The entry kinds of a module table. Every declaration module builds its table from these, so
// that a class reaches scripts the same way whichever module hands it out.
namespace brindle::api {

// The `new` of a class: constructs an instance from the call's arguments, in the order of the
// class's constructor. One host function per class, shared by every instance's table.
FunctionPtr constructorOf(const ClassInfo& ci);

// A class entry: { new, _ } and the extra entries (constants the class carries, replaced
// statics).
RecordPtr classEntry(const ClassInfo& ci, std::initializer_list<Record::Field> extra = {});
// A class entry whose `new` is `construct` instead of the class's own constructor: for a
// module that must hook each object it makes (the instance's timers, sounds, sockets).
RecordPtr classEntry(const ClassInfo& ci, FunctionPtr construct,
                     std::initializer_list<Record::Field> extra = {});

// A static entry: { _ } and the extra entries.
RecordPtr staticEntry(const ClassInfo& ci, std::initializer_list<Record::Field> extra = {});

// An event class entry: a class entry (a static entry when the class cannot be constructed by
// scripts) carrying the event type constants that the class declares.
RecordPtr eventEntry(const ClassInfo& ci, bool constructible = true);

// A constant table: names to numbers or strings.
RecordPtr constants(std::initializer_list<Record::Field> fields);

// A table whose entries are the same for every instance (classes, constants): built once, by
// the first caller, and each caller gets a copy of its own, so that changing it changes only
// that copy. The entries are shared; they reach Lua as fresh tables. Every instance builds its
// `Lib` afresh, so a module's fixed tables should be built this way (or be lazy records of it).
template <RecordPtr (*Build)()>
RecordPtr sharedTable() {
  static const RecordPtr built = Build();
  return std::make_shared<Record>(*built);
}

// Whether `name` is written as a constant: upper case letters, digits and underscores.
bool isConstantName(const std::string& name);

}  // namespace brindle::api
