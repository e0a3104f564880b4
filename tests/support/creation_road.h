// The road of a table's creation for a scope: each of its statements in a
// call of its own, whatever the dialect says, and the dialect's choice back
// when the scope is left.
#pragma once

#include "runtime/test_hooks.h"

namespace testsupport {

class CreationOneByOne {
 public:
  CreationOneByOne() { rt::SetCreationOneByOneForTesting(true); }
  ~CreationOneByOne() { rt::SetCreationOneByOneForTesting(false); }
  CreationOneByOne(const CreationOneByOne&) = delete;
  CreationOneByOne& operator=(const CreationOneByOne&) = delete;
};

}  // namespace testsupport
