#pragma once

struct lua_State;

// Host arrays reach scripts as Lua sequences (`#a`, `ipairs`, `a[1]` as ever) with a metatable
// that adds the members an array user expects, all 1-based:
//
//   a.length                 the number of items (#a)
//   a:push(v, ...)           appends; the new length
//   a:pop()                  removes and returns the last item
//   a:shift()                removes and returns the first item
//   a:unshift(v, ...)        inserts at the front; the new length
//   a:insert(pos, v)         inserts at pos (1 to length + 1); the new length
//   a:removeAt([pos])        removes and returns the item at pos (default: the last)
//   a:remove(v)              removes the first item equal to v; whether there was one
//   a:indexOf(v [, from])    the first position of v from `from` on, or nil
//   a:lastIndexOf(v [, from])
//   a:contains(v)            whether v is in the array
//   a:join([sep])            the items' string forms joined by sep (default ",")
//   a:slice([i [, j]])       a new array of items i to j (inclusive; negative from the end)
//   a:concat(b, ...)         a new array: the items, then those of each array argument (a
//                            value that is not a table is appended as one item)
//   a:copy()                 a new array with the same items
//   a:reverse()              reverses in place; the array
//   a:sort([less])           sorts in place as table.sort does; the array
//   a:map(f), a:filter(f)    new arrays; f gets (item, position)
namespace brindle::lua {

// Pushes a new array metatable.
void pushArrayMetatable(lua_State* L);

// Whether `f` is the array metatable's __index (its upvalue is checked on every call).
bool isArrayIndex(int (*f)(lua_State*));

}  // namespace brindle::lua
