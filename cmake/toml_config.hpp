#pragma once
// Included ahead of every source that uses toml++, in every build: the
// parser's internal assertions off, as in the library Debian ships and in
// any release build. Some of them fire on malformed settings text that the
// parser, left to go on, refuses with a positioned error of its own; with
// them on, a debug build would abort where the program as shipped reports
// the fault. (A function-like macro cannot be passed as a CMake compile
// definition, hence this header.)

#define TOML_ASSERT(expr) static_assert(true)
