// A table on the server that lacks one declared column, wherever it stands in
// the record, is refused with error 47 naming that field, by either look at
// the table (the catalog, or a SELECT of no rows), on each backend.
#include "sql/odbc_backends.h"
#include "sql/sql_fixtures.h"

using namespace rt;
using namespace testsupport;

namespace {

class MissingColumn : public OdbcBackends {
 protected:
  // PARTES made on the server with the columns, then opened by the layout
  // through each look at the table: the error the open gives, and the field
  // it names when it is 47 ("" for none).
  void ExpectOpened(const TableBuilder& parts, const std::string& columns, int error, const char* field) {
    const std::string probe = Probe(Database("a"));
    for (const char* options : {"/LOGONSCREEN=FALSE", "/LOGONSCREEN=FALSE /VERIFYVIASELECT=TRUE"}) {
      SCOPED_TRACE(std::string(options) + ", " + columns);
      ASSERT_TRUE(Execute(probe, "CREATE TABLE PARTES (" + columns + ")"));
      // A connection of its own: one that looked at the table before it was
      // made again elsewhere may be answered from what it saw then.
      UseNewDriver();
      auto decl = parts.Decl("PARTES", Owner("a"), options);
      FileBlock f(*decl);
      OPEN(f);
      EXPECT_EQ(LastErrorCode(), error) << ErrorTextForMessage();
      if (error == kInvalidRecordDeclaration) {
        EXPECT_EQ(LastFileErrorText(), field);
      }
      CLOSE(f);
      ASSERT_TRUE(Execute(probe, "DROP TABLE PARTES"));
    }
  }
};

TEST_P(MissingColumn, EachDeclaredColumnIsLookedFor) {
  TableBuilder parts("PRT");
  parts.Long("PRIMERA").CStr("MEDIA", 5).Long("ULTIMA");
  struct Case {
    const char* missing;  // the declared column the server's table lacks; "" none
    const char* columns;
    int error;
    const char* field;
  } cases[] = {
      {"", "PRIMERA int, MEDIA varchar(4), ULTIMA int", kNoError, ""},
      {"PRIMERA", "MEDIA varchar(4), ULTIMA int", kInvalidRecordDeclaration, "Field 1"},
      {"MEDIA", "PRIMERA int, ULTIMA int", kInvalidRecordDeclaration, "Field 2"},
      {"ULTIMA", "PRIMERA int, MEDIA varchar(4)", kInvalidRecordDeclaration, "Field 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("missing ") + (*c.missing ? c.missing : "none"));
    ExpectOpened(parts, c.columns, c.error, c.field);
  }
}

// Columns named by reserved words go quoted, as declared ("Order", "Date"):
// a server whose quoted names keep their letter case (PostgreSQL) has another
// column where its table's name differs in case, and the field is refused;
// the others match it in any case (SQLite too, though its driver answers that
// quoted names keep their case).
TEST_P(MissingColumn, AQuotedColumnIsMatchedInTheLetterCaseTheServerKeeps) {
  TableBuilder parts("PRT");
  parts.Long("Order").Long("Date");
  struct Case {
    const char* columns;
    const char* field;  // refused where quoted names keep their case; "" none
  } cases[] = {
      {"\"Order\" int, \"Date\" int", ""},
      {"\"ORDER\" int, \"Date\" int", "Field 1"},
      {"\"order\" int, \"Date\" int", "Field 1"},
      {"\"Order\" int, \"DATE\" int", "Field 2"},
  };
  const bool caseKept = Postgres();
  for (const Case& c : cases)
    ExpectOpened(parts, c.columns, caseKept && *c.field ? kInvalidRecordDeclaration : kNoError, c.field);
}

INSTANTIATE_TEST_SUITE_P(Backends, MissingColumn, ::testing::Values("SQLite", "SqlServerStandIn", "PostgreSQL"),
                         [](const auto& info) { return info.param; });

}  // namespace
