#pragma once
// Included ahead of every source that uses toml++ in the fuzz build: the
// parser's assertions off, as in the shared library Debian ships (a
// function-like macro cannot be passed as a CMake compile definition).

#define TOML_ASSERT(expr) static_assert(true)
