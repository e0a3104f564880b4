// The program's ODBC sessions with what they send noted, for the tests.
#include "support/observed_odbc.h"

#include "runtime/odbc/odbc_session.h"

namespace testsupport {
namespace {

// Wraps a session so that each call is noted in an observer shared with the factory and every
// other session it made, so counts and lists add up across connections, then hands the call on to
// the inner session unchanged.
class ObservedSession : public rt::SqlSession {
 public:
  ObservedSession(std::unique_ptr<rt::SqlSession> inner, std::shared_ptr<OdbcObserver> observer)
      : inner_(std::move(inner)), observer_(std::move(observer)) {}

  rt::SqlStatus Exec(const std::string& sql, const std::vector<rt::SqlValue>& params) override {
    // Noted before it runs, so a statement that fails, or whose hook ends the process, is still in
    // the list.
    observer_->statements.push_back(sql);
    rt::SqlStatus ran = inner_->Exec(sql, params);
    // The hook sees the inner session's outcome and runs before the caller does.
    if (observer_->afterStatement) observer_->afterStatement(sql, ran.ok());
    return ran;
  }
  rt::SqlResult<std::unique_ptr<rt::SqlCursor>> Query(const std::string& sql, const std::vector<rt::SqlValue>& params,
                                                      const std::vector<rt::SqlValue::Kind>& kinds) override {
    ++observer_->queries;
    // The kinds are passed on untouched; only the text is kept.
    observer_->queried.push_back(sql);
    return inner_->Query(sql, params, kinds);
  }
  rt::SqlResult<std::vector<std::string>> Columns(const std::string& schema, const std::string& table) override {
    ++observer_->tableLookups;
    // Only the table is kept, as the caller spelt it; the schema is not.
    observer_->lookedUp.push_back(table);
    return inner_->Columns(schema, table);
  }
  rt::SqlResult<TableColumns> AllColumns(const std::string& schema) override {
    ++observer_->catalogListings;
    return inner_->AllColumns(schema);
  }
  rt::SqlResult<TableColumns> QueriedColumns(const rt::CatalogQuery& query) override {
    // A refused catalog query never reaches the inner session and is not counted, so
    // catalogListings counts only the listings the server actually answered.
    if (observer_->refuseCatalogQuery)
      return rt::Failed(rt::SqlError{"42000", 0, "catalog query refused by the test", "SQLExecDirect"});
    ++observer_->catalogListings;
    return inner_->QueriedColumns(query);
  }
  rt::SqlResult<std::vector<rt::TypeInfoRow>> TypeInfo() override { return inner_->TypeInfo(); }
  rt::ServerInfo Info() override { return inner_->Info(); }
  bool Broken() override { return inner_->Broken(); }
  rt::SqlStatus BeginTransaction() override {
    // Runs before the inner begin, so a test can act while no transaction is open yet.
    if (observer_->beforeBegin) observer_->beforeBegin();
    return inner_->BeginTransaction();
  }
  rt::SqlStatus EndTransaction(bool commit) override {
    // Noted before the inner call, whether or not the end then succeeds.
    observer_->ends.push_back(commit ? "commit" : "rollback");
    return inner_->EndTransaction(commit);
  }

 private:
  std::unique_ptr<rt::SqlSession> inner_;
  std::shared_ptr<OdbcObserver> observer_;
};

}  // namespace

rt::SqlSessionFactory ObservedOdbc(std::shared_ptr<OdbcObserver> observer) {
  // The observer is captured by value, so it outlives the factory's caller; the owner string goes
  // to rt::OdbcConnect as given.
  return [observer](const std::string& owner) -> rt::SqlResult<std::unique_ptr<rt::SqlSession>> {
    rt::SqlResult<std::unique_ptr<rt::SqlSession>> inner = rt::OdbcConnect(owner);
    // A failed connection is passed back as it came and is not counted.
    if (!inner) return inner;
    ++observer->connects;
    return std::make_unique<ObservedSession>(std::move(*inner), observer);
  };
}

}  // namespace testsupport
