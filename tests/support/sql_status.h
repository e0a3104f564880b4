// An assertion on a SQL call's outcome that tells the refusal when there is one.
#pragma once

#include <gtest/gtest.h>

namespace testsupport {

// Success, or a failure that reads "STATE (native) message [call]".
template <class Outcome>
::testing::AssertionResult IsOk(const Outcome& outcome) {
  if (outcome.ok()) return ::testing::AssertionSuccess();
  const auto& e = outcome.error();
  return ::testing::AssertionFailure() << e.state << " (" << e.native << ") " << e.message << " [" << e.call << "]";
}

}  // namespace testsupport
