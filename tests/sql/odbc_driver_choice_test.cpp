// The ODBC driver chosen among those installed, and scripts/run.sh, which
// starts the program on the embedded default unless a driver is named.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "runtime/sql/sql_connect.h"

namespace {
namespace fs = std::filesystem;

struct Case {
  const char* name;
  std::vector<std::string> installed;  // in odbcinst.ini's order
  const char* configured;              // ORTAVIA_SQL_DRIVER; nullptr: not set
  std::optional<std::string> chosen;   // nullopt: none
};

const Case kCases[] = {
    {"the Windows names", {"SQLite3", "SQL Server", "SQL Native Client 11.0", "FreeTDS"}, nullptr,
     "SQL Native Client 11.0"},
    {"SQL Server before the platform's names",
     {"ODBC Driver 18 for SQL Server", "FreeTDS", "SQL Server"}, nullptr, "SQL Server"},
    {"only the vendor's Linux driver", {"PostgreSQL Unicode", "ODBC Driver 17 for SQL Server"}, nullptr,
     "ODBC Driver 17 for SQL Server"},
    {"the vendor's newest first",
     {"ODBC Driver 9 for SQL Server", "ODBC Driver 18 for SQL Server", "ODBC Driver 17 for SQL Server"}, nullptr,
     "ODBC Driver 18 for SQL Server"},
    {"the vendor's before FreeTDS", {"FreeTDS", "ODBC Driver 13 for SQL Server"}, nullptr,
     "ODBC Driver 13 for SQL Server"},
    {"only FreeTDS", {"PostgreSQL ANSI", "PostgreSQL Unicode", "SQLite", "SQLite3", "FreeTDS"}, nullptr, "FreeTDS"},
    {"names that only look like them",
     {"ODBC Driver for SQL Server", "ODBC Driver 18 for SQL Server Beta", "FreeTDS 1.3", "My ODBC Driver 18"},
     nullptr, std::nullopt},
    {"none", {"PostgreSQL Unicode", "SQLite3"}, nullptr, std::nullopt},
    {"nothing installed", {}, nullptr, std::nullopt},
    {"beyond the eighth name",
     {"A", "B", "C", "D", "E", "F", "G", "ODBC Driver 17 for SQL Server", "FreeTDS"}, nullptr,
     "ODBC Driver 17 for SQL Server"},
    {"the configured prefix over every SQL Server driver", {"FreeTDS", "PostgreSQL Unicode"}, "PostgreSQL",
     "PostgreSQL Unicode"},
    {"a configured prefix that nothing begins with", {"FreeTDS"}, "NoSuchDriver", std::nullopt},
};

TEST(OdbcDriverChoice, AmongTheInstalledDrivers) {
  for (const Case& c : kCases)
    EXPECT_EQ(rt::ChooseOdbcDriver(c.installed, c.configured ? c.configured : ""), c.chosen) << c.name;
}

// FreeTDS names its protocol version, without which it waits for a silent
// server past the login timeout; other drivers get the owner's parts alone.
TEST(OdbcDriverChoice, FreeTdsConnectionNamesItsProtocolVersion) {
  EXPECT_EQ(rt::BuildConnectionString("FreeTDS", "db.example,1433,datos,admin,secreto"),
            "Driver={FreeTDS};Server=db.example;Database=1433;UID=datos;PWD=admin;TDS_Version=7.4;secreto");
  EXPECT_EQ(rt::BuildConnectionString("FreeTDS", "\"db.example,1433\",datos,admin"),
            "Driver={FreeTDS};Server={db.example,1433};Database=datos;UID=admin;TDS_Version=7.4");
  for (const char* other : {"ODBC Driver 18 for SQL Server", "SQL Server", "FreeTDS 2"})
    EXPECT_EQ(rt::BuildConnectionString(other, "srv,datos,admin"),
              std::string("Driver={") + other + "};Server=srv;Database=datos;UID=admin")
        << other;
}

// The SQLite driver waits for a file another process holds locked as long as
// the login bound, not its own 100 s; a "Timeout" the owner gives comes first,
// and the driver takes the first.
TEST(OdbcDriverChoice, SqliteWaitsForALockedFileAsLongAsTheLoginBound) {
  EXPECT_EQ(rt::BuildConnectionString("SQLite3", "srv,datos.db,admin"),
            "Driver={SQLite3};Server=srv;Database=datos.db;UID=admin;Timeout=15000");
  EXPECT_EQ(rt::BuildConnectionString("SQLite3", "srv,datos.db,admin,,Timeout=500"),
            "Driver={SQLite3};Server=srv;Database=datos.db;UID=admin;Timeout=500;Timeout=15000");
}

// psqlODBC, under any of its names, leaves a refused statement's transaction
// to the program (level 0 of its rollback on errors) instead of a savepoint of
// its own before every statement; what the owner adds comes after; the
// session bounds the server's wait for a lock to the login bound.
TEST(OdbcDriverChoice, PsqlOdbcConnectionLeavesTheRollbackToTheProgram) {
  for (const char* psqlodbc : {"PostgreSQL Unicode", "PostgreSQL ANSI", "PostgreSQL Unicode(x64)", "postgresql"}) {
    EXPECT_EQ(rt::BuildConnectionString(psqlodbc, "srv,datos,admin,clave,Port=5433"),
              std::string("Driver={") + psqlodbc + "};Server=srv;Database=datos;UID=admin;PWD=clave;Protocol=7.4-0;"
                                                   "Port=5433")
        << psqlodbc;
    EXPECT_EQ(rt::LockBoundStatement(psqlodbc, "srv,datos,admin,clave,Port=5433"), "SET lock_timeout=15000");
  }
  // Drivers given their bound at the connect, or none, and a login that is the connection string.
  EXPECT_EQ(rt::LockBoundStatement("SQLite3", "x,datos.db,admin,"), "");
  EXPECT_EQ(rt::LockBoundStatement("FreeTDS", "srv,datos,admin,clave"), "");
  EXPECT_EQ(rt::LockBoundStatement("PostgreSQL Unicode", "x,x,UID=admin;PWD=clave;Server=srv,"), "");
}

// psqlODBC takes the last "ConnSettings": one the owner gives, under either of
// its names, stands alone, and the session sends no lock bound of its own; a
// value that only holds the name does not count.
TEST(OdbcDriverChoice, PsqlOdbcConnSettingsTheOwnerGivesStand) {
  const std::pair<const char*, bool> cases[] = {
      {"Port=5433;ConnSettings={SET search_path=propio;SET work_mem='8MB'}", true},
      {"connsettings = SET search_path=propio", true},
      {"A6=SET search_path=propio", true},
      {"Port=5433;Options={ConnSettings=x}", false},
      {"Options={a}};ConnSettings=x};Port=5433", false},
      {"Options={a}}};A6=SET search_path=propio", true},
      {"Port=5433", false},
  };
  for (const auto& [remainder, given] : cases) {
    const std::string owner = std::string("srv,datos,admin,clave,") + remainder;
    EXPECT_TRUE(rt::BuildConnectionString("PostgreSQL Unicode", owner).ends_with(remainder)) << owner;
    EXPECT_EQ(rt::LockBoundStatement("PostgreSQL Unicode", owner), given ? "" : "SET lock_timeout=15000") << owner;
  }
}

// A connection whose session is named hands the name to psqlODBC's start-up
// message, last; an owner's own "pqopt" or connection string, and any other
// driver, carry none, and nothing is said to name the session.
TEST(OdbcDriverChoice, OnlyPsqlOdbcNamesTheSessionWhereTheOwnerLeavesItsStartUpAlone) {
  const struct {
    const char* driver;
    const char* owner;
    bool named;
  } cases[] = {
      {"PostgreSQL Unicode", "srv,datos,admin,clave,Port=5433", true},
      {"PostgreSQL Unicode", "srv,datos,admin,clave,PQopt={sslmode=require}", false},
      // psqlODBC reads "D5" as "pqopt", and takes the last one given.
      {"PostgreSQL Unicode", "srv,datos,admin,clave,D5={sslmode=require}", false},
      {"PostgreSQL Unicode", ",,Driver={PostgreSQL Unicode};Server=srv;UID=admin,clave", false},
      {"SQLite3", "srv,datos.db,admin,", false},
      {"ODBC Driver 18 for SQL Server", "srv,datos,admin,clave", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rt::NamesSession(c.driver, c.owner), c.named) << c.driver << " " << c.owner;
    const std::string cs = rt::BuildConnectionString(c.driver, c.owner, "ortavia-0123456789abcdef");
    EXPECT_EQ(cs.ends_with(";pqopt={application_name=ortavia-0123456789abcdef}"), c.named) << cs;
    EXPECT_EQ(rt::BuildConnectionString(c.driver, c.owner, {}).find("application_name"), std::string::npos);
  }
}

// A copy of the script in a tree of its own, as scripts/run.sh of the source
// tree or as the installed launcher PREFIX/bin/ortavia; the program beside it
// only prints the settings it was started with.
class RunScript : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* source = std::getenv("ORTAVIA_SOURCE_DIR");
    ASSERT_NE(source, nullptr) << "ORTAVIA_SOURCE_DIR is not set";
    root_ = fs::temp_directory_path() / ("ortavia-run-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "odbc");
    std::ofstream(root_ / "odbc/odbcinst.ini") << "[FreeTDS]\nDriver=/nonexistent/1.so\n\n"
                                               << "[PostgreSQL Unicode]\nDriver=/nonexistent/2.so\n";
    for (const char* tree : {"source", "prefix"}) {
      const bool installed = std::string(tree) == "prefix";
      const fs::path script = root_ / tree / (installed ? "bin/ortavia" : "scripts/run.sh");
      const fs::path program = root_ / tree / (installed ? "libexec/ortavia/ortavia" : "build/ortavia");
      fs::create_directories(script.parent_path());
      fs::create_directories(program.parent_path());
      fs::copy_file(fs::path(source) / "scripts/run.sh", script);
      std::ofstream(program) << "#!/bin/sh\necho \"program " << tree
                             << ": driver=${ORTAVIA_SQL_DRIVER-(unset)} odbc=${ODBCSYSINI:-}\"\n";
      fs::permissions(program, fs::perms::owner_all);
    }
  }
  void TearDown() override { fs::remove_all(root_); }

  // What the script printed, run from the current directory root_ with the
  // machine's driver list in root_/odbc and ORTAVIA_SQL_DRIVER as given.
  std::string Run(const std::string& script, const char* configured) {
    std::string cmd = "cd '" + root_.string() + "' && env -u ORTAVIA_SQL_DRIVER ODBCSYSINI='" +
                      (root_ / "odbc").string() + "' ";
    if (configured) cmd += std::string("ORTAVIA_SQL_DRIVER='") + configured + "' ";
    cmd += "bash '" + script + "' 2>&1";
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    EXPECT_EQ(pclose(p), 0) << out;
    return out;
  }

  fs::path root_;
};

// Unset, the embedded default, whatever SQL Server driver is installed; set,
// the program's own choice among the machine's drivers (empty: its order).
TEST_F(RunScript, EmbeddedDefaultUnlessADriverIsNamed) {
  struct Case {
    const char* name;
    const char* configured;  // ORTAVIA_SQL_DRIVER; nullptr: not set
    std::string said;        // a part of the one line said
    std::string program;     // what the program was started with
  };
  const std::string machine = (root_ / "odbc").string();
  for (const char* tree : {"source", "prefix"}) {
    const bool installed = std::string(tree) == "prefix";
    const fs::path script = root_ / tree / (installed ? "bin/ortavia" : "scripts/run.sh");
    const std::string own = (root_ / tree / (installed ? "libexec/ortavia/odbc" : "build/odbc")).string();
    const Case cases[] = {
        {"not set", nullptr, "the embedded default, the two databases are SQLite files in " + root_.string(),
         "driver=SQLite3 odbc=" + own},
        {"a name", "FreeTDS", "\"FreeTDS\" (installed: FreeTDS, PostgreSQL Unicode)",
         "driver=FreeTDS odbc=" + machine},
        {"a prefix", "PostgreSQL", "\"PostgreSQL\"", "driver=PostgreSQL odbc=" + machine},
        {"empty", "", "the first SQL Server ODBC driver installed", "driver= odbc=" + machine},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(tree) + ", " + c.name);
      const std::string out = Run(script.string(), c.configured);
      const size_t programLine = out.find("program ");
      ASSERT_NE(programLine, std::string::npos) << out;
      const std::string said = out.substr(0, programLine);
      EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << "not one line: " << said;
      EXPECT_NE(said.find(c.said), std::string::npos) << said;
      EXPECT_EQ(out.substr(programLine), "program " + std::string(tree) + ": " + c.program + "\n");
    }
  }
}

}  // namespace
