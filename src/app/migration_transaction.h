// The transaction a table's migration runs in.
#pragma once

#include "app/file_status.h"
#include "runtime/decl/file_block.h"

namespace app {

// A transaction on the connection of a table's owner, rolled back unless
// committed. Inactive where the server cannot roll back what a migration does.
class MigrationTransaction {
 public:
  explicit MigrationTransaction(rt::FileBlock& file) : file_(file) { static_cast<void>(Begin()); }
  ~MigrationTransaction();
  MigrationTransaction(const MigrationTransaction&) = delete;
  MigrationTransaction& operator=(const MigrationTransaction&) = delete;

  bool active() const { return active_; }
  // An error when the server did not confirm the rollback: what it holds of
  // the transaction is not known.
  FileStatus Rollback();
  // An error when the commit failed; the transaction is then still to be
  // rolled back, which tells whether the server holds nothing of it.
  FileStatus Commit();
  // Begins (again, once ended); an error when it did not.
  FileStatus Begin();

 private:
  rt::FileBlock& file_;
  bool active_ = false;
};

}  // namespace app
