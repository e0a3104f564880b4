// The SQL Server stand-in behind the SQL driver's session: the statements only
// SQL Server answers its own way, over a session to another database.
#include "support/sqlserver_double.h"

#include <algorithm>
#include <cctype>

#include "runtime/base/text.h"
#include "support/server_answers.h"
#include "support/sqlserver_answers.h"

namespace testsupport {

namespace {

using rt::Upper;

// A case-insensitive prefix test, through rt::StartsWithNoCase.
bool Starts(const std::string& s, const std::string& prefix) { return rt::StartsWithNoCase(s, prefix); }

// Skips blanks, then reads up to a blank or '(' and leaves pos there; from "CREATE TABLE t(a int)"
// successive calls give "CREATE", "TABLE" and "t". At the end of the text it gives an empty word.
std::string Word(const std::string& s, size_t& pos) {
  while (pos < s.size() && s[pos] == ' ') ++pos;
  size_t start = pos;
  while (pos < s.size() && s[pos] != ' ' && s[pos] != '(') ++pos;
  return s.substr(start, pos - start);
}

// Strips one pair of double quotes, only when both ends have them; brackets are left as they are.
std::string Unquote(std::string name) {
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
  return name;
}

// Top-level items of "CREATE TABLE t (a int,b varchar(2), c image,PRIMARY KEY (a ))".
std::vector<std::string> ColumnsOfCreate(const std::string& sql) {
  std::vector<std::string> cols;
  size_t open = sql.find('(');
  if (open == std::string::npos) return cols;
  // depth counts nested parentheses, so the comma in varchar(2) does not split an item.
  int depth = 0;
  std::string item;
  // An item's first word is its column name; items led by PRIMARY or UNIQUE are constraints and
  // are skipped. For the example above this gives a, b and c.
  auto flush = [&] {
    size_t p = 0;
    std::string name = Word(item, p);
    if (!name.empty() && Upper(name) != "PRIMARY" && Upper(name) != "UNIQUE") cols.push_back(Unquote(name));
    item.clear();
  };
  for (size_t i = open + 1; i < sql.size(); ++i) {
    char c = sql[i];
    if (c == '(') ++depth;
    if (c == ')') {
      // A ')' at depth 0 closes the column list, and nothing after it is read.
      if (depth == 0) break;
      --depth;
    }
    if (c == ',' && depth == 0) {
      flush();
      continue;
    }
    item += c;
  }
  // The last item has no comma after it, so it is flushed here.
  flush();
  return cols;
}

// Has no rows, only column names: the first Fetch already reports the end.
class EmptyCursor : public rt::SqlCursor {
 public:
  explicit EmptyCursor(std::vector<std::string> names) : names_(std::move(names)) {}
  rt::SqlResult<rt::Fetched> Fetch(std::vector<rt::SqlValue>&) override { return rt::Fetched::End; }
  std::vector<std::string> ColumnNames() override { return names_; }

 private:
  std::vector<std::string> names_;
};

// Every session of one double shares a single SqlServerState, so tables, indexes, the log and the
// test's settings are common to all of them.
class DoubleSession : public rt::SqlSession {
 public:
  // SQL Server's number for a DROP of a table or index there is not.
  static constexpr int32_t kCannotDrop = 3701;

  explicit DoubleSession(std::shared_ptr<SqlServerState> s) : s_(std::move(s)) {}

  // SQL Server's refusal, its SQLSTATE in the spelling the server uses; with
  // a native number of its own where SQL Server numbers the statement's apart.
  rt::Failure Refuse(rt::Refusal refusal, std::string message, int32_t native = 0) const {
    // The state is taken from the shared answers for the server's own name, in ODBC 3 or ODBC 2
    // spelling as the state asks; a non-zero native given here overrides the row's.
    const ServerAnswer& answer = ServerAnswerTo(sqlserver::Info().dbmsName, refusal);
    const std::string_view state = s_->odbc3States ? answer.state3 : answer.state2;
    return rt::Failed(rt::SqlError{std::string(state), native ? native : answer.native, std::move(message),
                                   "SQLExecDirect"});
  }

  rt::SqlStatus Exec(const std::string& sql, const std::vector<rt::SqlValue>&) override {
    // Logged before any refusal, so refused statements appear in the log too.
    s_->log.push_back(sql);
    // The first entry whose key is a case-insensitive prefix of the statement is erased before its
    // error is returned, so it fires once.
    for (auto it = s_->refuseOnce.begin(); it != s_->refuseOnce.end(); ++it) {
      if (Starts(sql, it->first)) {
        rt::SqlError err = it->second;
        s_->refuseOnce.erase(it);
        return rt::Failed(std::move(err));
      }
    }
    size_t pos = 0;
    std::string verb = Upper(Word(sql, pos));
    std::string what = Upper(Word(sql, pos));
    // Names are uppercased, so every lookup in tables and indexes ignores letter case.
    std::string name = Upper(Unquote(Word(sql, pos)));
    if (verb == "CREATE" && what == "TABLE") {
      // While phantomTableExists is above 0, a create of a new name is refused and the counter
      // drops by one: with 1, the first such create is refused and the next succeeds.
      if (s_->tables.count(name) || s_->phantomTableExists > 0) {
        if (!s_->tables.count(name)) --s_->phantomTableExists;
        return Refuse(rt::Refusal::TableExists, "There is already an object named '" + name + "' in the database.");
      }
      s_->tables[name] = ColumnsOfCreate(sql);
      return {};
    }
    if (verb == "CREATE" && what == "INDEX") {
      if (s_->indexes.count(name) || s_->phantomIndexExists > 0) {
        if (!s_->indexes.count(name)) --s_->phantomIndexExists;
        return Refuse(rt::Refusal::IndexExists, "The operation failed because an index or statistics with name '" +
                                                    name + "' already exists.");
      }
      s_->indexes.insert(name);
      return {};
    }
    if (verb == "DROP" && what == "TABLE") {
      // A drop of a missing table succeeds while phantoms remain, and it does not use one up.
      if (!s_->tables.erase(name)) {
        if (s_->phantomTableExists > 0) return {};
        return Refuse(rt::Refusal::TableMissing,
                      "Cannot drop the table '" + name + "', because it does not exist or you do not have permission.",
                      kCannotDrop);
      }
      // Clears any hiding, so a table made again under the same name is visible to Columns.
      s_->hiddenFromCatalog.erase(name);
      return {};
    }
    if (verb == "DROP" && what == "INDEX") {
      if (!s_->indexes.erase(name)) {
        if (s_->phantomIndexExists > 0) return {};
        // A missing index gets the table-missing refusal, with kCannotDrop as its native number.
        return Refuse(rt::Refusal::TableMissing, "Cannot drop the index '" + name + "', because it does not exist.",
                      kCannotDrop);
      }
      return {};
    }
    // Any other statement is accepted and changes nothing.
    return {};
  }

  rt::SqlResult<std::unique_ptr<rt::SqlCursor>> Query(const std::string& sql, const std::vector<rt::SqlValue>&,
                                                      const std::vector<rt::SqlValue::Kind>&) override {
    s_->log.push_back(sql);
    size_t from = Upper(sql).find(" FROM ");
    // A query with no " FROM " is refused as a syntax error, 37000 with native 102.
    if (from == std::string::npos) return rt::Failed(rt::SqlError{"37000", 102, "Incorrect syntax.", "SQLExecDirect"});
    size_t pos = from + 6;
    // The table is the word after FROM; a known table answers with an empty cursor that carries
    // its stored column names.
    std::string name = Upper(Unquote(Word(sql, pos)));
    auto it = s_->tables.find(name);
    if (it == s_->tables.end()) return Refuse(rt::Refusal::TableMissing, "Invalid object name '" + name + "'.");
    return std::make_unique<EmptyCursor>(it->second);
  }

  // Like the catalog listing, the catalog read in one query is not answered
  // here: tables are looked up one by one.
  rt::SqlResult<TableColumns> QueriedColumns(const rt::CatalogQuery&) override {
    return rt::Failed(rt::SqlError{"IM001", 0, "Catalog query not supported", "SQLExecDirect"});
  }

  rt::SqlResult<std::vector<std::string>> Columns(const std::string&, const std::string& table) override {
    // With catalogFails set, every lookup fails with IM001.
    if (s_->catalogFails)
      return rt::Failed(rt::SqlError{"IM001", 0, "Driver does not support this function", "SQLColumns"});
    std::string name = Upper(table);
    auto it = s_->tables.find(name);
    // An unknown or hidden table gives an empty list, not a failure.
    if (it != s_->tables.end() && !s_->hiddenFromCatalog.count(name)) return it->second;
    return std::vector<std::string>{};
  }

  rt::SqlResult<std::vector<rt::TypeInfoRow>> TypeInfo() override { return SqlServerTypeRows(); }

  rt::ServerInfo Info() override { return SqlServerInfo(); }

 private:
  std::shared_ptr<SqlServerState> s_;
};

}  // namespace

const std::vector<rt::TypeInfoRow>& SqlServerTypeRows() {
  // Built once, on first use; createParams is set only where the row has one.
  static const std::vector<rt::TypeInfoRow> rows = [] {
    std::vector<rt::TypeInfoRow> out;
    for (const sqlserver::TypeRow& r : sqlserver::TypeRows()) {
      rt::TypeInfoRow row;
      row.dataType = r.dataType;
      row.typeName = r.name;
      if (r.createParams) row.createParams = r.createParams;
      out.push_back(std::move(row));
    }
    return out;
  }();
  return rows;
}

rt::ServerInfo SqlServerInfo() {
  const sqlserver::Information& answers = sqlserver::Info();
  rt::ServerInfo info;
  info.identifierQuote = answers.identifierQuote;
  info.quotedCaseSensitive = answers.quotedIdentifierCase == 3;  // SQL_IC_SENSITIVE
  info.nonNullableColumns = answers.nonNullableColumns == 1;     // SQL_NNC_NON_NULL
  info.identifierCase = answers.identifierCase;
  info.SetKeywords(answers.keywords);
  info.searchPatternEscape = answers.searchPatternEscape;
  info.dbmsName = answers.dbmsName;
  return info;
}

SqlServerDouble::SqlServerDouble() : state_(std::make_shared<SqlServerState>()) {}

// Unlike Factory, this neither records an owner nor counts a connection, and it is never refused.
std::unique_ptr<rt::SqlSession> SqlServerDouble::Connect() { return std::make_unique<DoubleSession>(state_); }

rt::SqlSessionFactory SqlServerDouble::Factory() {
  auto s = state_;
  return [s](const std::string& owner) -> rt::SqlResult<std::unique_ptr<rt::SqlSession>> {
    // The owner is recorded even when the login is then refused; only successful connections are
    // counted.
    s->owners.push_back(owner);
    if (s->refuseLogin) return rt::Failed(*s->refuseLogin);
    ++s->connects;
    return std::make_unique<DoubleSession>(s);
  };
}

}  // namespace testsupport
