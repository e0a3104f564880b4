// The record that tells a failed call's cause, chosen among the diagnostic
// records as read. The driver manager of this platform ranks the records it
// hands on, so a warning ahead of the error is met only with another one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/sql/told_record.h"

namespace {

using rt::SqlError;

SqlError R(const char* state, int native, const char* message) { return SqlError{state, native, message, "SQLExecDirect"}; }

TEST(ToldRecord, TheFirstRecordThatIsNoWarning) {
  struct Case {
    const char* name;
    std::vector<SqlError> records;
    std::string told;  // the message of the record told
  };
  const Case cases[] = {
      {"a warning ahead of the error",
       {R("01000", 5701, "Changed database context to 'datos'."), R("42S02", 208, "Invalid object name 'X'.")},
       "Invalid object name 'X'."},
      {"two warnings ahead of the error",
       {R("01000", 5701, "Changed database context."), R("01S02", 0, "Option value changed."),
        R("23000", 2627, "Violation of PRIMARY KEY constraint.")},
       "Violation of PRIMARY KEY constraint."},
      {"only warnings: the first", {R("01004", 0, "String data, right truncated."), R("01S02", 0, "Option value changed.")},
       "String data, right truncated."},
      {"an error alone", {R("42000", 102, "Incorrect syntax near ','.")}, "Incorrect syntax near ','."},
      {"several errors: the first",
       {R("23000", 2627, "Violation of PRIMARY KEY constraint."), R("01000", 3621, "The statement has been terminated."),
        R("HY000", 0, "General error")},
       "Violation of PRIMARY KEY constraint."},
      {"another class beginning with 0 is an error",
       {R("01000", 0, "Changed language setting."), R("07006", 0, "Restricted data type attribute violation.")},
       "Restricted data type attribute violation."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t told = rt::odbc::ToldRecord(c.records);
    ASSERT_LT(told, c.records.size());
    EXPECT_EQ(c.records[told].message, c.told);
  }
}

// The failure is told with every error's text: the driver's own record ahead
// of the one saying why does not hide the cause; warnings and texts said
// already are left out.
TEST(ToldRecord, TheMessageToldHoldsEveryErrorsText) {
  struct Case {
    const char* name;
    std::vector<SqlError> records;
    std::string told;
  };
  const Case cases[] = {
      {"a server not reached, behind the driver's own record",
       {R("S1000", 0, "Unable to connect to data source"),
        R("08S01", 20009, "Unable to connect: the server is unavailable or does not exist")},
       "Unable to connect to data source\nUnable to connect: the server is unavailable or does not exist"},
      {"a login refused, behind the driver's own record",
       {R("08001", 0, "Unable to connect to data source"), R("42000", 18456, "Login failed for user 'admin'.")},
       "Unable to connect to data source\nLogin failed for user 'admin'."},
      {"a warning after the error",
       {R("23000", 2627, "Violation of PRIMARY KEY constraint."), R("01000", 3621, "The statement has been terminated.")},
       "Violation of PRIMARY KEY constraint."},
      {"a warning ahead of the error",
       {R("01000", 5701, "Changed database context."), R("42S02", 208, "Invalid object name 'X'.")},
       "Invalid object name 'X'."},
      {"the same text twice", {R("HY000", 0, "General error"), R("HY000", 0, "General error")}, "General error"},
      {"an error alone", {R("42000", 102, "Incorrect syntax near ','.")}, "Incorrect syntax near ','."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rt::odbc::ToldMessage(c.records, rt::odbc::ToldRecord(c.records)), c.told);
  }
}

// A refused login is not asked again in the same press, whichever record says so.
TEST(ToldRecord, ARefusedLoginIsToldByAnyRecord) {
  struct Case {
    const char* name;
    std::vector<SqlError> records;
    bool refused;
  };
  const Case cases[] = {
      {"invalid authorization", {R("28000", 18456, "Login failed for user 'admin'.")}, true},
      {"a password refused, no server number", {R("28000", 0, "password authentication failed")}, true},
      {"the server's number under a general state, behind the driver's own record",
       {R("08001", 0, "Unable to connect to data source"), R("42000", 18456, "Login failed for user 'admin'.")},
       true},
      {"a server not reached", {R("08001", 0, "Unable to connect to data source")}, false},
      {"a database refused", {R("42000", 4060, "Cannot open database \"datos\" requested by the login.")}, false},
      {"a login timeout", {R("HYT00", 0, "Login timeout expired")}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rt::odbc::TellsRefusedLogin(c.records), c.refused);
  }
}

}  // namespace
