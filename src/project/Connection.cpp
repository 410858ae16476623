#include "project/Connection.h"

#include "core/Bytes.h"
#include "core/ClassBuilder.h"
#include "project/ResultSet.h"

namespace brindle {

namespace {

// Scripts have no mutable strings: a byte buffer is appended to in place; for a text (or
// null) the call answers the extended text.
Value addValueByName(Connection& c, Args args) {
  const Value& target = args.empty() ? nullValue() : args[0];
  const Value& value = args.size() > 1 ? args[1] : nullValue();
  std::string literal;
  c.addValue(literal, value);
  if (auto bytes = target.bytes()) {
    bytes->data().insert(bytes->data().end(), literal.begin(), literal.end());
    return {};
  }
  if (!target.isNull() && !target.isString()) {
    throw Error("String buffer expected, got " + std::string(kindName(target.kind())));
  }
  return target.str() + literal;
}

}  // namespace

const ClassInfo& Connection::staticClassInfo() {
  // clang-format off
  static const ClassInfo info = ClassBuilder<Connection>("Connection")
      .method("request", &Connection::request)
      .method("close", &Connection::close)
      .method("escape", &Connection::escape)
      .method("quote", &Connection::quote)
      .method("addValue", addValueByName)
      .method("lastInsertId", &Connection::lastInsertId)
      .method("dbName", &Connection::dbName)
      .method("startTransaction", &Connection::startTransaction)
      .method("commit", &Connection::commit)
      .method("rollback", &Connection::rollback)
      .build();
  // clang-format on
  return info;
}

}  // namespace brindle
