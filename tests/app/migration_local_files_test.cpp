// The local files of the old layouts as a press of the schema button meets
// them on the embedded default: two files whose names differ only in letter
// case are one name twice, so neither is read nor removed until one is gone;
// the file removed is the one read, and one put in its place meanwhile stays;
// one that cannot be removed is told; a database entry naming a local file is
// refused before anything opens.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/create_schema.h"
#include "app/migrate.h"
#include "runtime/base/program.h"
#include "runtime/files/sqlite_file_driver.h"
#include "runtime/sql/sql_driver.h"
#include "runtime/test_hooks.h"
#include "support/connection_entries.h"
#include "support/database_probe.h"
#include "support/fake_ui.h"
#include "support/observed_odbc.h"
#include "support/old_layout_files.h"
#include "support/program_state.h"
#include "support/sqlite_files.h"

namespace {

namespace fs = std::filesystem;

using testsupport::ExecSql;
using testsupport::FolderBytes;

class LocalFilesOnPress : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::ProgramState::FolderOf("ortavia-local-files-");
    entries_ = {"localhost", (dir_ / "db" / "server.db").string(), (dir_ / "db" / "data.db").string(), "admin", ""};
    state_.emplace(testsupport::ProgramState::Options{
        .folder = "ortavia-local-files-",
        .sqlDriver = "SQLite3",
        .drivers = true,
        .owners = testsupport::SqliteOwners(entries_.dbData, entries_.dbServer),
        .exitCode = &exitCode_});
    fs::create_directories(dir_ / "db");
  }
  void TearDown() override { state_.reset(); }
  void Press(testsupport::FakeWindowLayer& ui) {
    rt::BeginFileRun();
    testsupport::TypeConnectionEntries(ui, entries_);
    state_->Run(app::CreateSchema);
  }
  std::string Data() const { return "Driver={SQLite3};Database=" + entries_.dbData; }
  std::string Server() const { return "Driver={SQLite3};Database=" + entries_.dbServer; }

  fs::path dir_;
  testsupport::ConnectionEntries entries_;
  std::optional<testsupport::ProgramState> state_;
  int exitCode_ = -1;
};

std::string CoveFile(const char* table, int first) {
  return testsupport::LocalCoveTable(table) + "INSERT INTO " + table + " (UNICO) VALUES (" + std::to_string(first) +
         "), (" + std::to_string(first + 1) + ");";
}
std::string UsersFile(const char* first) {
  return testsupport::LocalUsersTable() + "INSERT INTO XUSUAR_EXT (CODIGO) VALUES ('" + first + "');";
}

TEST_F(LocalFilesOnPress, TwoFilesOfOneNameInDifferentCaseAreNeitherReadNorRemovedUntilOneIsGone) {
  // Each local file twice; the second of each pair holds other records.
  struct Pair {
    const char* table;  // the table told of
    const char* kept;   // the file left at the end
    const char* gone;   // the file the user removes
    const char* query;  // what the carried records are, on which database
    bool inData;
    std::vector<std::string> carried;
  };
  const Pair pairs[] = {
      {"RefereExtCove", "XRefereExtCove.tps", "XRefereExtCove.TPS", "SELECT unico FROM refereextcove ORDER BY unico",
       true, {"1001", "1002"}},
      {"RefereExtCoveEQ", "xrefereextcoveeq.tps", "XRefereExtCoveEq.TPS",
       "SELECT unico FROM refereextcoveeq ORDER BY unico", true, {"2001", "2002"}},
      {"USUAR_EXT", "xusuar_ext.TPS", "XUSUAR_EXT.TPS", "SELECT codigo FROM usuar_ext", false, {"B"}},
  };
  ExecSql("XRefereExtCove.TPS", CoveFile("XRefereExtCove", 1));
  ExecSql("XRefereExtCove.tps", CoveFile("XRefereExtCove", 1001));
  ExecSql("XRefereExtCoveEq.TPS", CoveFile("XRefereExtCoveEq", 1));
  ExecSql("xrefereextcoveeq.tps", CoveFile("XRefereExtCoveEq", 2001));
  ExecSql("XUSUAR_EXT.TPS", UsersFile("A"));
  ExecSql("xusuar_ext.TPS", UsersFile("B"));
  const auto before = FolderBytes(dir_);

  testsupport::FakeWindowLayer ui;
  Press(ui);
  EXPECT_EQ(exitCode_, -1);
  ASSERT_EQ(ui.boxes.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const Pair& p = pairs[i];
    const std::string first = std::min(std::string(p.kept), std::string(p.gone));
    const std::string second = std::max(std::string(p.kept), std::string(p.gone));
    EXPECT_EQ(ui.boxes[i].text, "No se pudo leer el archivo local " + std::string(p.gone) + "; no se migró " +
                                    p.table + ".|2 files have its name in different letter case (" + first + " and " +
                                    second + "): neither is read until only one of them is left.|En el servidor nada "
                                    "cambió y el archivo se conserva: la próxima creación del esquema lo intentará de "
                                    "nuevo.");
  }
  // Both files of each pair as they were, nothing carried, the press stopped.
  EXPECT_EQ(FolderBytes(dir_), before);
  const std::set<std::string> data = testsupport::TablesIn(Data());
  EXPECT_EQ(data.count("refereextcove") + data.count("refereextcoveeq") + data.count("embarquectpat"), 0u);

  // One of each pair removed: the other is read, and XRefereExtCove's, carried
  // whole, is removed by the name it was read under.
  for (const Pair& p : pairs) fs::remove(p.gone);
  testsupport::FakeWindowLayer again;
  Press(again);
  EXPECT_EQ(exitCode_, -1);
  EXPECT_TRUE(again.boxes.empty()) << again.boxes[0].text;
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.table);
    EXPECT_EQ(testsupport::Rows(p.inData ? Data() : Server(), p.query), p.carried);
  }
  EXPECT_FALSE(fs::exists("XRefereExtCove.tps"));
  EXPECT_TRUE(fs::exists("xrefereextcoveeq.tps"));
  EXPECT_TRUE(fs::exists("xusuar_ext.TPS"));
}

// A folder that refuses a file's removal, as one the user may not write does,
// or a program holding the file on some systems: the folder without write
// permission, or, for root, whom permissions do not stop, the file marked
// immutable. Given back as it was when it goes.
class RemovalRefused {
 public:
  RemovalRefused(fs::path dir, fs::path file) : dir_(std::move(dir)), file_(std::move(file)) {
    if (::geteuid() != 0) {
      folderMode_ = fs::status(dir_).permissions();
      fs::permissions(dir_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
      return;
    }
    if (!SetImmutable(true)) why_ = "as root, the file cannot be marked immutable on this file system";
  }
  ~RemovalRefused() {
    if (folderMode_) fs::permissions(dir_, *folderMode_);
    else if (why_.empty()) SetImmutable(false);
  }
  const std::string& why() const { return why_; }

 private:
  bool SetImmutable(bool on) {
    const int fd = ::open(file_.c_str(), O_RDONLY);
    int flags = 0;
    bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
      flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
      done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    if (fd >= 0) ::close(fd);
    return done;
  }

  fs::path dir_, file_;
  std::optional<fs::perms> folderMode_;
  std::string why_;
};

// A local file carried whole that the folder does not let go: its records are
// in the table once, and the user is told that it stays and why, at that press
// and at each later one, which reads it through again and carries nothing.
TEST_F(LocalFilesOnPress, ALocalFileThatCannotBeRemovedIsToldAndItsRecordsArriveOnce) {
  ExecSql("XRefereExtCove.TPS", CoveFile("XRefereExtCove", 1));
  const RemovalRefused refused(dir_, dir_ / "XRefereExtCove.TPS");
  if (!refused.why().empty()) GTEST_SKIP() << refused.why();
  for (const char* press : {"the press that carries it", "a later press"}) {
    SCOPED_TRACE(press);
    testsupport::FakeWindowLayer ui;
    Press(ui);
    EXPECT_EQ(exitCode_, -1);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, "Aviso");
    const std::string& text = ui.boxes[0].text;
    EXPECT_EQ(text.rfind("El archivo local XRefereExtCove.TPS no se pudo borrar; sus registros ya están en "
                         "RefereExtCove.|",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("|Mientras siga ahí, cada creación del esquema lo vuelve a comparar con la tabla."),
              std::string::npos)
        << text;
    EXPECT_EQ(testsupport::Rows(Data(), "SELECT unico FROM refereextcove ORDER BY unico"),
              (std::vector<std::string>{"1", "2"}));
    EXPECT_TRUE(fs::exists(dir_ / "XRefereExtCove.TPS"));
    // The creation went on: the last table of the loop is there.
    EXPECT_EQ(testsupport::TablesIn(Data()).count("det_empcertmd"), 1u);
  }
}

// The local file changed while its records are carried: the file at its name
// is no longer the one read, and may hold records the table lacks. Another
// file saved in its place is set beside the table in the same press: what the
// table lacks is carried and the file goes, or records whose key the table
// holds with other values are told and it stays. A writer still at it (in
// write-ahead-log mode its records wait in the log beside it) keeps it, told,
// and the press after the writer is done carries what it wrote.
TEST_F(LocalFilesOnPress, AFileChangedWhileItIsMigratedIsNeverRemovedWithRecordsTheTableLacks) {
  struct Case {
    const char* name;
    std::string replacement;  // the file saved in its place, or "" for a writer at it
    std::vector<std::string> told;
    std::vector<std::string> rows;
    bool kept;
  };
  const std::string query = "SELECT unico || ' ' || COALESCE(factura, '') FROM refereextcove ORDER BY unico";
  const Case cases[] = {
      {"another file in its place, with one more record",
       CoveFile("XRefereExtCove", 1) + "INSERT INTO XRefereExtCove (UNICO) VALUES (3);",
       {},
       {"1 ", "2 ", "3 "},
       false},
      {"another file in its place, with another value",
       CoveFile("XRefereExtCove", 1) + "UPDATE XRefereExtCove SET FACTURA = 'F2' WHERE UNICO = 2;",
       {"1 registro del archivo local XRefereExtCove.TPS no se tomó: RefereExtCove ya tiene otra fila con su "
        "clave (UNICO 2).|El archivo se conserva."},
       {"1 ", "2 "},
       true},
      {"a writer at it",
       "",
       {"El archivo local XRefereExtCove.TPS cambió mientras se migraba RefereExtCove: se conserva, y la próxima "
        "creación del esquema lo volverá a comparar con la tabla."},
       {"1 ", "2 "},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir_ / "XRefereExtCove.TPS");
    fs::remove_all(dir_ / "db");
    fs::create_directories(dir_ / "db");
    ExecSql("XRefereExtCove.TPS",
            CoveFile("XRefereExtCove", 1) + (c.replacement.empty() ? "PRAGMA journal_mode = WAL;" : ""));
    if (!c.replacement.empty()) ExecSql("nuevo.tps", c.replacement);
    sqlite3* writer = nullptr;
    auto observer = std::make_shared<testsupport::OdbcObserver>();
    observer->afterStatement = [&](const std::string& sql, bool) {
      if (!sql.starts_with("CREATE TABLE RefereExtCove ")) return;
      if (!c.replacement.empty()) {
        fs::rename(dir_ / "nuevo.tps", dir_ / "XRefereExtCove.TPS");
      } else if (!writer) {
        ASSERT_EQ(sqlite3_open((dir_ / "XRefereExtCove.TPS").c_str(), &writer), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(writer, "INSERT INTO XRefereExtCove (UNICO) VALUES (3)", nullptr, nullptr, nullptr),
                  SQLITE_OK);
      }
    };
    rt::RegisterDriver(std::make_shared<rt::SqlDriver>(testsupport::ObservedOdbc(observer)));

    testsupport::FakeWindowLayer ui;
    Press(ui);
    EXPECT_EQ(exitCode_, -1);
    std::vector<std::string> told;
    for (const auto& box : ui.boxes) told.push_back(box.text);
    EXPECT_EQ(told, c.told);
    EXPECT_EQ(testsupport::Rows(Data(), query), c.rows);
    EXPECT_EQ(fs::exists(dir_ / "XRefereExtCove.TPS"), c.kept);
    if (!writer) continue;
    // The writer done (its log folded into the file), the next press carries what it wrote.
    sqlite3_close(writer);
    testsupport::FakeWindowLayer again;
    Press(again);
    EXPECT_TRUE(again.boxes.empty()) << again.boxes[0].text;
    EXPECT_EQ(testsupport::Rows(Data(), query), (std::vector<std::string>{"1 ", "2 ", "3 "}));
    EXPECT_FALSE(fs::exists(dir_ / "XRefereExtCove.TPS"));
  }
}

// The database entries are file names on the embedded default: one naming a
// local file of the migration is refused before anything opens.
TEST_F(LocalFilesOnPress, ADatabaseEntryNamingALocalFileIsRefusedBeforeAnythingOpens) {
  ExecSql("XRefereExtCove.TPS", CoveFile("XRefereExtCove", 1));
  fs::create_symlink(dir_ / "XRefereExtCove.TPS", dir_ / "db" / "enlace.db");
  struct Case {
    const char* name;
    bool data;         // the data entry, else the server entry
    std::string entry;
    const char* prompt;
  };
  const Case cases[] = {
      {"the file as it is named", true, "XRefereExtCove.TPS", "Base de Datos - DATA"},
      {"another letter case, by a path", false, (dir_ / "xusuar_ext.tps").string(), "Base de Datos - SERVER"},
      {"a link to it", true, (dir_ / "db" / "enlace.db").string(), "Base de Datos - DATA"},
  };
  const auto before = FolderBytes(dir_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ConnectionEntries typed = entries_;
    (c.data ? typed.dbData : typed.dbServer) = c.entry;
    std::swap(typed, entries_);
    testsupport::FakeWindowLayer ui;
    Press(ui);
    std::swap(typed, entries_);
    EXPECT_EQ(exitCode_, -1);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text,
              std::string("No se pudo iniciar creación de bases de datos. Archivo local de la migración en ") +
                  c.prompt);
    EXPECT_EQ(FolderBytes(dir_), before);
    EXPECT_FALSE(fs::exists(entries_.dbData));
  }
}

}  // namespace
