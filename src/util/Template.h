#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/Object.h"

namespace brindle {

// A text template: plain text with "::" tags. The text is parsed once, when the template is
// built, into a tree that `execute` walks; executing never parses again, does not change the
// template and may run on several threads at once.
//
// Tags
//   ::expr::                     the value of expr in its string form (null prints "null")
//   ::if expr:: .. ::elseif expr:: .. ::else:: .. ::end::
//   ::foreach expr:: .. ::end::  the body once for every element of an array, or for every
//                                field value of a record, with that element as the context;
//                                nothing for null or any other value
//   $$name(arg, ..)              a macro call: macros.name(resolve, arg, ..)
// A tag is "::", one or more of letters, digits, underscore, blank, parentheses, double quote
// and & | ! + = / > < * . -, and "::" again. Anything else is plain text and is kept exactly,
// whitespace included.
//
// Expressions
//   names, dotted paths (a.b.c, (expr).b), __current__ (the current context), integers (12),
//   floats (1.5), quoted strings without escapes ("a b"), true, false, null, parentheses, and
//   the operators, loosest first: ||, &&, == !=, < > <= >=, + -, * /, unary ! and -.
// A name is looked up in the current context, then in the contexts of the enclosing foreach
// loops out to the root context. A context is a record, or a host object whose fields are read
// by name. A name found nowhere, or a field missing along a path, is null.
// + concatenates the string forms when either side is a string; otherwise + - * / are
// arithmetic, on integers while both sides are integers and the result fits, else on floats
// (/ always divides as floats). Strings there are read as numbers, booleans count as 1 and 0,
// null and anything else as 0. == and != are host equality (numbers by value across integer and
// float, strings by content). < > <= >= compare two strings by their bytes and anything else as
// numbers. && || ! and the block tags take truthiness: null, false, 0, NaN, "" and an empty
// array are false, every other value is true.
//
// Macros
//   The arguments are split at commas outside parentheses and tags, and trimmed. An argument
//   that is a single expression tag passes that expression's value; any other argument is
//   expanded as a template and passes the resulting string. `$$name()` passes no arguments.
//   `resolve(name)` gives the value of a name or dotted path as the calling tag would see it.
//   The macro's result is printed in its string form; a null result prints nothing. A macro
//   that `macros` does not hold is an error.
//
// Escaping: none. Values are written as they are, so a template that puts outside text into
// HTML, XML or anything else with a syntax of its own must escape that text itself (a macro is
// the place for it).
//
// Errors raised when the template is built: "Unclosed 'if'", "Unclosed 'else'",
// "Unclosed 'foreach'", "Unclosed macro parenthesis", and "Unexpected '<tag>'" for a tag out of
// its place (a stray end, else or elseif) or one that holds no valid expression. Blocks, macro
// arguments and expressions nest at most kMaxDepth levels deep, so that no template can exhaust
// the stack; deeper is "Template nesting deeper than 100 levels".
class Template : public Object {
  BRINDLE_OBJECT
 public:
  static constexpr int kMaxDepth = 100;

  explicit Template(std::string_view text);
  ~Template() override;

  // The template rendered with `context` as the root context; `macros` is null or a record
  // (or an object) of functions.
  std::string execute(const Value& context, const Value& macros = {}) const;

 private:
  struct Tree;
  std::unique_ptr<const Tree> tree_;
};

using TemplatePtr = std::shared_ptr<Template>;

}  // namespace brindle
