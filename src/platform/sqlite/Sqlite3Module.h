#pragma once

// The glue module "sqlite3": libsqlite3 behind sixteen primitives. Handles are host objects
// ("sqlite3.Connection", "sqlite3.Result", "sqlite3.Blob"); failures are errors carrying a
// message string; parameters are always bound, never spliced into the SQL text.
namespace brindle::sqlite3 {

// The argument count under which the primitives that take their arguments as one list are
// registered.
inline constexpr int kVariableArgs = -1;

// Adds the module's primitives to the native module registry.
void registerSqlite3Module();

}  // namespace brindle::sqlite3
