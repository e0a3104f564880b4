// The users pass, the extra pass of USUAR_EXT's migration.
#pragma once

#include "runtime/base/outcome.h"

namespace app {

// Each user's database password moves from USUAR to PUESTO of the user's
// USUAR_EXT row (a row added for a user who has none) and is emptied in USUAR
// only once that row is written, so the password is always in one of them.
// The reason when a read or a write was refused; the pass stops there.
rt::Outcome<void> MoveUsersPasswords();

}  // namespace app
