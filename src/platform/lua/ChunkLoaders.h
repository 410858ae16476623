#pragma once

#include <cstddef>

struct lua_State;

// The chunk loaders that scripts see: `load`, `loadfile`, `dofile` and the Lua file searcher of
// `require`. They behave as Lua's own, with one difference: binary chunks are refused, whatever
// the mode, because bytecode is unchecked input that can crash the VM. None of them keeps an
// unrestricted loader where a script could reach it (an upvalue, a table, the registry).
namespace brindle::lua {

// Replaces `load`, `loadfile` and `dofile` in the global table.
void installTextOnlyLoaders(lua_State* L);

// Replaces the Lua file searcher (the second entry of `package.searchers`) of the package
// table on top of the stack.
void installTextOnlySearcher(lua_State* L);

// Whether `f` is the text-only searcher (its upvalue is checked on every call).
bool isTextOnlySearcher(int (*f)(lua_State*));

// Skips a UTF-8 byte-order mark at the start of a chunk's text, as Lua's own file loader does.
void skipByteOrderMark(const char*& text, size_t& size);

}  // namespace brindle::lua
