#include "platform/lua/ChunkLoaders.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <lua.hpp>

// Every function here is called by Lua and raises Lua errors: nothing in them has a destructor
// to run, so a longjmp through them leaves nothing behind.
namespace brindle::lua {

namespace {

constexpr const char* kBinaryRefused = "attempt to load a binary chunk (mode is 't')";
constexpr int kReservedSlot = 5;  // where the reader function's last piece is kept alive

bool startsBinary(const char* p, size_t n) { return n > 0 && p[0] == LUA_SIGNATURE[0]; }

// `load`'s status as results: the function (with `env` as its first upvalue when given), or
// fail and the message.
int loadResults(lua_State* L, int status, int envIndex) {
  if (status == LUA_OK) {
    if (envIndex != 0) {
      lua_pushvalue(L, envIndex);
      if (!lua_setupvalue(L, -2, 1)) lua_pop(L, 1);
    }
    return 1;
  }
  luaL_pushfail(L);
  lua_insert(L, -2);
  return 2;
}

int loadBuffer(lua_State* L, const char* p, size_t n, const char* name, const char* mode) {
  if (startsBinary(p, n)) {
    lua_pushstring(L, kBinaryRefused);
    return LUA_ERRSYNTAX;
  }
  return luaL_loadbufferx(L, p, n, name, mode);
}

// Lua's reader of `load(f)`: the pieces the function returns, the first of which decides
// whether the chunk is text or binary.
struct ReaderState {
  bool first = true;
};

const char* readPieces(lua_State* L, void* ud, size_t* size) {
  auto* state = static_cast<ReaderState*>(ud);
  luaL_checkstack(L, 2, "too many nested functions");
  lua_pushvalue(L, 1);
  lua_call(L, 0, 1);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    *size = 0;
    return nullptr;
  }
  if (!lua_isstring(L, -1)) luaL_error(L, "reader function must return a string");
  lua_replace(L, kReservedSlot);
  const char* piece = lua_tolstring(L, kReservedSlot, size);
  if (state->first) {
    state->first = false;
    if (startsBinary(piece, *size)) {
      lua_pushstring(L, kBinaryRefused);
      lua_error(L);  // inside lua_load's protection: load answers fail and the message
    }
  }
  return piece;
}

// A file as Lua's own loader reads it: a byte-order mark and a first line starting with '#'
// are skipped.
struct FileSource {
  int n = 0;  // characters read ahead, waiting in buff
  FILE* f = nullptr;
  char buff[BUFSIZ];
};

const char* readFile(lua_State*, void* ud, size_t* size) {
  auto* lf = static_cast<FileSource*>(ud);
  if (lf->n > 0) {
    *size = static_cast<size_t>(lf->n);
    lf->n = 0;
  } else {
    if (feof(lf->f)) return nullptr;
    *size = fread(lf->buff, 1, sizeof(lf->buff), lf->f);
  }
  return lf->buff;
}

int fileError(lua_State* L, const char* what, int nameIndex) {
  const char* reason = strerror(errno);
  const char* filename = lua_tostring(L, nameIndex) + 1;
  lua_pushfstring(L, "cannot %s %s: %s", what, filename, reason);
  lua_remove(L, nameIndex);
  return LUA_ERRFILE;
}

int skipMark(FileSource& lf) {
  const char* mark = "\xEF\xBB\xBF";
  lf.n = 0;
  int c;
  do {
    c = getc(lf.f);
    if (c == EOF || c != *reinterpret_cast<const unsigned char*>(mark++)) return c;
    lf.buff[lf.n++] = static_cast<char>(c);
  } while (*mark != '\0');
  lf.n = 0;
  return getc(lf.f);
}

bool skipComment(FileSource& lf, int& first) {
  int c = first = skipMark(lf);
  if (c != '#') return false;
  do {
    c = getc(lf.f);
  } while (c != EOF && c != '\n');
  first = getc(lf.f);
  return true;
}

// luaL_loadfilex with binary files refused; a null name reads standard input.
int loadFile(lua_State* L, const char* filename, const char* mode) {
  FileSource lf;
  int nameIndex = lua_gettop(L) + 1;
  if (filename == nullptr) {
    lua_pushliteral(L, "=stdin");
    lf.f = stdin;
  } else {
    lua_pushfstring(L, "@%s", filename);
    lf.f = fopen(filename, "r");
    if (lf.f == nullptr) return fileError(L, "open", nameIndex);
  }
  int c;
  if (skipComment(lf, c)) lf.buff[lf.n++] = '\n';  // keeps the line numbers
  if (c == LUA_SIGNATURE[0]) {
    if (filename) fclose(lf.f);
    lua_settop(L, nameIndex - 1);
    lua_pushstring(L, kBinaryRefused);
    return LUA_ERRSYNTAX;
  }
  if (c != EOF) lf.buff[lf.n++] = static_cast<char>(c);
  int status = lua_load(L, readFile, &lf, lua_tostring(L, -1), mode);
  int readStatus = ferror(lf.f);
  if (filename) fclose(lf.f);
  if (readStatus) {
    lua_settop(L, nameIndex);
    return fileError(L, "read", nameIndex);
  }
  lua_remove(L, nameIndex);
  return status;
}

int load(lua_State* L) {
  size_t size;
  const char* text = lua_tolstring(L, 1, &size);
  const char* mode = luaL_optstring(L, 3, "bt");
  int envIndex = !lua_isnone(L, 4) ? 4 : 0;
  int status;
  if (text != nullptr) {
    const char* name = luaL_optstring(L, 2, text);
    status = loadBuffer(L, text, size, name, mode);
  } else {
    const char* name = luaL_optstring(L, 2, "=(load)");
    luaL_checktype(L, 1, LUA_TFUNCTION);
    lua_settop(L, kReservedSlot);
    ReaderState reader;
    status = lua_load(L, readPieces, &reader, name, mode);
  }
  return loadResults(L, status, envIndex);
}

int loadfile(lua_State* L) {
  const char* filename = luaL_optstring(L, 1, nullptr);
  const char* mode = luaL_optstring(L, 2, nullptr);
  int envIndex = !lua_isnone(L, 3) ? 3 : 0;
  return loadResults(L, loadFile(L, filename, mode), envIndex);
}

int dofileContinuation(lua_State* L, int, lua_KContext) { return lua_gettop(L) - 1; }

// With a continuation, as Lua's own: the chunk may yield.
int dofile(lua_State* L) {
  const char* filename = luaL_optstring(L, 1, nullptr);
  lua_settop(L, 1);
  if (loadFile(L, filename, nullptr) != LUA_OK) return lua_error(L);
  lua_callk(L, 0, LUA_MULTRET, 0, dofileContinuation);
  return dofileContinuation(L, 0, 0);
}

// package.searchpath as the package library made it (a C function without upvalues).
std::atomic<lua_CFunction> librarySearchpath{nullptr};

// The Lua file searcher of `require`; upvalue 1 is the package table.
int searchLuaFile(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  lua_CFunction searchpath = librarySearchpath.load(std::memory_order_relaxed);
  if (lua_type(L, lua_upvalueindex(1)) != LUA_TTABLE || searchpath == nullptr) {
    return luaL_error(L, "the package library is not available");
  }
  lua_getfield(L, lua_upvalueindex(1), "path");
  const char* path = lua_tostring(L, -1);
  if (path == nullptr) return luaL_error(L, "'package.path' must be a string");
  lua_pushcfunction(L, searchpath);
  lua_pushstring(L, name);
  lua_pushvalue(L, -3);
  lua_call(L, 2, 2);
  if (lua_isnil(L, -2)) return 1;  // the list of files tried
  lua_pop(L, 1);
  const char* filename = lua_tostring(L, -1);
  if (loadFile(L, filename, nullptr) == LUA_OK) {
    lua_pushstring(L, filename);
    return 2;
  }
  return luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", lua_tostring(L, 1), filename,
                    lua_tostring(L, -1));
}

}  // namespace

void installTextOnlyLoaders(lua_State* L) {
  lua_pushcfunction(L, load);
  lua_setglobal(L, "load");
  lua_pushcfunction(L, loadfile);
  lua_setglobal(L, "loadfile");
  lua_pushcfunction(L, dofile);
  lua_setglobal(L, "dofile");
}

void installTextOnlySearcher(lua_State* L) {
  int package = lua_gettop(L);
  if (lua_getfield(L, package, "searchpath") == LUA_TFUNCTION && lua_tocfunction(L, -1)) {
    librarySearchpath.store(lua_tocfunction(L, -1), std::memory_order_relaxed);
  }
  lua_pop(L, 1);
  if (lua_getfield(L, package, "searchers") == LUA_TTABLE) {
    lua_pushvalue(L, package);
    lua_pushcclosure(L, searchLuaFile, 1);
    lua_rawseti(L, -2, 2);
  }
  lua_pop(L, 1);
}

bool isTextOnlySearcher(lua_CFunction f) { return f == searchLuaFile; }

void skipByteOrderMark(const char*& text, size_t& size) {
  if (size >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
    text += 3;
    size -= 3;
  }
}

}  // namespace brindle::lua
