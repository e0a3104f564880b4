// Migration of the tables whose declaration changed, run by the creation
// procedure before the creation loop.
#pragma once

namespace app {

// Brings the changed tables to their current structure (under the wait cursor).
// Each table's migration takes effect whole or not at all. False when one
// could not be made (a local file that cannot be read, a refusal by the
// server): the user has been told, and the creation must not go on.
bool MigrateStructures();

}  // namespace app
