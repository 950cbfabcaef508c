#pragma once
// Included ahead of every source that uses toml++, in every build: the
// parser's internal assertions off, as in the library Debian ships and in
// any release build. Some of them fire on malformed settings text that the
// parser, left to go on, refuses with a positioned error of its own; with
// them on, a debug build would abort where the program as shipped reports
// the fault. (A function-like macro cannot be passed as a CMake compile
// definition, hence this header.)

#define TOML_ASSERT(expr) static_assert(true)

// The parser recurses once per array or inline table it is inside; past 64
// values nested in one another it refuses the text with its own positioned
// error ("exceeded maximum nested value depth of 64"), long before the
// stack runs short. Its default, 256, is more than a settings file needs.
#define TOML_MAX_NESTED_VALUES 64
