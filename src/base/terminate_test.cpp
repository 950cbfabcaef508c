/*
 * Death tests match the standard error of a process ended by std::terminate, with and without an
 * exception in flight.
 */
#include <exception>
#include <stdexcept>

#include <gtest/gtest.h>

namespace {

[[noreturn]] void terminateWhileHandling() {
  try {
    throw std::runtime_error("no key 7 in slot PS1");
  } catch (...) {
    // Still inside the handler, so std::current_exception() yields the runtime_error whose text is
    // expected.
    std::terminate();
  }
}

TEST(TerminateDeathTest, WritesTheExceptionsText) {
  EXPECT_DEATH(terminateWhileHandling(),
               "^terminate called after throwing an exception\n"
               "  what\\(\\):  no key 7 in slot PS1\n");
}

TEST(TerminateDeathTest, WithoutAnException) {
  EXPECT_DEATH(std::terminate(),
               "^terminate called without an active exception\n");
}

}  // namespace
