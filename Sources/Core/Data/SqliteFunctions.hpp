#pragma once
#include <sqlite3.h>

// Bounded stand-ins for the SQL functions whose one call can run for seconds in a table's
// definition. SQLite checks its progress handler only between instructions, and these
// built-ins loop inside one call: printf and format repeat a character or pad once per unit
// of width and precision even past the longest value allowed, and replace, instr and a trim
// with a set of characters compare the pattern at every position. Registered on a source's
// connection they take the built-ins' place under the same names with the same results,
// except that a call whose output, or for printf whose widths and precisions, would exceed
// the connection's length limit, or a trim past its work allowance, fails the statement
// with SQLITE_TOOBIG before anything is built (where the built-in printf gives NULL after
// looping).
namespace lorvane::sqlite {

// Registers printf, format, replace, instr, trim, ltrim and rtrim (with a set) on `db`.
// Returns SQLITE_OK or SQLite's error.
int registerBoundedFunctions(sqlite3* db);

}  // namespace lorvane::sqlite
