// A PostgreSQL connection cut anywhere between the last rows of a migrated
// table and the answer to its COMMIT, in either direction, through the tests'
// cutting proxy. After each cut: every record is on the server exactly once
// and a file removed once carried is gone, or the file is kept byte for byte;
// "nada cambió" is never said while the server holds the rows; and the next
// press leaves every record on the server once and no file that should have gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <cctype>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/migrate.h"
#include "runtime/sql/owner_text.h"
#include "support/cut_proxy.h"
#include "support/database_probe.h"
#include "support/fake_ui.h"
#include "support/migration_fixture.h"
#include "support/old_layout_files.h"
#include "support/program_state.h"
#include "support/sqlite_files.h"

namespace {

namespace fs = std::filesystem;
using testsupport::CutProxy;
using Direction = CutProxy::Direction;

constexpr int kRecords = 40;

// A migrated table: its local file, the table and database its rows go to,
// whether the file goes once carried, and how many offsets of each direction's
// window are tried (evenly spread, the window's first and last bytes among them).
struct Table {
  const char* label;
  const char* file;
  const char* sqlTable;  // as PostgreSQL keeps the name
  const char* database;
  bool removed;
  int offsets;
};
constexpr Table kTables[] = {
    {"RefereExtCove", "XRefereExtCove", "refereextcove", "ortavia_cut_data", true, 16},
    {"RefereExtCoveEQ", "XRefereExtCoveEq", "refereextcoveeq", "ortavia_cut_data", false, 5},
    {"USUAR_EXT", "XUSUAR_EXT", "usuar_ext", "ortavia_cut_server", false, 5},
};

// The bytes of a table's commit: from the first byte of the last INSERT of its
// rows to the end of the COMMIT (client to server), and from what the server
// had sent by then to the end of its answer to the COMMIT (server to client).
struct Window {
  int connection = -1;
  int64_t from[2] = {0, 0}, to[2] = {0, 0};  // by direction, to exclusive
};

bool Holds(std::string_view bytes, std::string_view text) {
  return std::search(bytes.begin(), bytes.end(), text.begin(), text.end(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         }) != bytes.end();
}

class CommitCut : public ::testing::Test {
 protected:
  void SetUp() override {
    pg_ = testsupport::UsePgTestServer();
    if (!pg_) GTEST_SKIP() << "no PostgreSQL test server";
    data_ = pg_->ConnectionString("ortavia_cut_data");
    server_ = pg_->ConnectionString("ortavia_cut_server");
    if (!testsupport::EmptySchema(data_) || !testsupport::EmptySchema(server_))
      GTEST_SKIP() << "no databases ortavia_cut_data and ortavia_cut_server (scripts/pg.sh makes them)";
  }

  // One press's migration through the proxy; whether it migrated every table.
  static bool Migrate(testsupport::ProgramState& state) {
    bool migrated = false;
    state.Run([&] { migrated = app::MigrateStructures(); });
    return migrated;
  }

  testsupport::ProgramState::Options Options(const CutProxy& proxy) const {
    const std::string port = ",Port=" + std::to_string(proxy.port());
    return {.folder = "ortavia-commit-cut-",
            .sqlDriver = "PostgreSQL Unicode",
            .drivers = true,
            .owners = testsupport::Owners{
                rt::BuildOwner("127.0.0.1", "ortavia_cut_data", pg_->login, pg_->password) + port,
                rt::BuildOwner("127.0.0.1", "ortavia_cut_server", pg_->login, pg_->password) + port}};
  }

  // The table's local file with kRecords records; its bytes.
  std::string MakeLocalFile(const Table& t) {
    std::string rows;
    for (int i = 0; i < kRecords; ++i) {
      const std::string key = t.label == std::string_view("USUAR_EXT")
                                  ? std::string("'") + char('A' + i / 10) + char('0' + i % 10) + "'"
                                  : std::to_string(i + 1);
      rows += (i ? "," : "") + std::string("(") + key + ")";
    }
    const std::string column = t.label == std::string_view("USUAR_EXT") ? "CODIGO" : "UNICO";
    const std::string table = t.label == std::string_view("USUAR_EXT") ? testsupport::LocalUsersTable()
                                                                       : testsupport::LocalCoveTable(t.file);
    testsupport::migration::Exec(std::string(t.file) + ".TPS",
                                 table + "INSERT INTO " + t.file + " (" + column + ") VALUES " + rows + ";");
    return testsupport::FolderBytes(".").at(std::string(t.file) + ".TPS");
  }

  // How many of the records the table holds, each once; -1 when a record is there twice.
  int OnServer(const Table& t) const {
    const std::string conn = pg_->ConnectionString(t.database);
    const std::string key = t.label == std::string_view("USUAR_EXT") ? "codigo" : "unico";
    const std::vector<std::string> counts =
        testsupport::Rows(conn, "SELECT count(*) || '|' || count(DISTINCT " + key + ") FROM " + t.sqlTable);
    if (counts.size() != 1 || counts[0].find('|') == std::string::npos) return 0;  // no such table
    const int all = std::stoi(counts[0]), distinct = std::stoi(counts[0].substr(counts[0].find('|') + 1));
    return all == distinct ? all : -1;
  }

  // A press without a cut, watched: where the table's commit lies.
  Window Learn(const Table& t) {
    std::mutex m;
    struct Seen {
      int connection;
      Direction direction;
      int64_t offset, otherBytes;
      size_t size;
      bool insert, commit;
    };
    std::vector<Seen> seen;
    const std::string insert = std::string("INSERT INTO ") + t.label + " ";
    CutProxy proxy(std::stoi(pg_->port), [&](const CutProxy::Chunk& c) {
      const std::string_view bytes(c.data, c.size);
      std::lock_guard<std::mutex> lock(m);
      seen.push_back(
          {c.connection, c.direction, c.offset, c.otherBytes, c.size, Holds(bytes, insert), Holds(bytes, "COMMIT")});
    });
    {
      testsupport::ProgramState state(Options(proxy));
      MakeLocalFile(t);
      EXPECT_TRUE(Migrate(state));
      EXPECT_EQ(state.exitCode(), -1) << "the program ended";
    }
    Window w;
    std::optional<Seen> lastInsert;
    for (const Seen& s : seen) {
      if (s.direction != Direction::ClientToServer) continue;
      if (s.insert) lastInsert = s;
      if (s.commit && lastInsert && s.connection == lastInsert->connection) {
        w.connection = s.connection;
        w.from[0] = lastInsert->offset;
        w.to[0] = s.offset + static_cast<int64_t>(s.size);
        w.from[1] = lastInsert->otherBytes;
        // The answer to the COMMIT: what the server sends next on the connection.
        for (const Seen& r : seen)
          if (r.connection == s.connection && r.direction == Direction::ServerToClient && r.offset >= s.otherBytes) {
            w.to[1] = r.offset + static_cast<int64_t>(r.size);
            break;
          }
        break;
      }
    }
    EXPECT_GE(w.connection, 0) << "no COMMIT after the rows of " << t.label;
    return w;
  }

  std::optional<testsupport::PgTestServer> pg_;
  std::string data_, server_;
};

TEST_F(CommitCut, EveryRecordArrivesOnceOrTheFileIsKeptAsItWas) {
  for (const Table& t : kTables) {
    ASSERT_TRUE(testsupport::EmptySchema(data_) && testsupport::EmptySchema(server_));
    const Window w = Learn(t);
    ASSERT_GE(w.connection, 0);
    for (const Direction d : {Direction::ClientToServer, Direction::ServerToClient}) {
      const int i = d == Direction::ClientToServer ? 0 : 1;
      ASSERT_LT(w.from[i], w.to[i]) << t.label;
      std::set<int64_t> offsets;
      for (int k = 0; k < t.offsets; ++k) offsets.insert(w.from[i] + (w.to[i] - 1 - w.from[i]) * k / (t.offsets - 1));
      for (const int64_t offset : offsets) {
        SCOPED_TRACE(std::string(t.label) + (i ? ", server to client" : ", client to server") + ", cut at byte " +
                     std::to_string(offset) + " of [" + std::to_string(w.from[i]) + ", " + std::to_string(w.to[i]) +
                     ")");
        ASSERT_TRUE(testsupport::EmptySchema(data_) && testsupport::EmptySchema(server_));
        CutProxy proxy(std::stoi(pg_->port));
        std::optional<testsupport::ProgramState> state(std::in_place, Options(proxy));
        const std::string bytes = MakeLocalFile(t);
        const fs::path file = fs::current_path() / (std::string(t.file) + ".TPS");
        proxy.Arm(CutProxy::Rule{CutProxy::Action::Cut, d, offset, w.connection});
        testsupport::FakeWindowLayer ui;
        // The press may end the program with a file error: a table manager
        // that cannot open its table on the lost connection ends it.
        Migrate(*state);
        EXPECT_EQ(proxy.Acted(), 1);
        const int held = OnServer(t);
        EXPECT_TRUE(held == 0 || held == kRecords) << held;
        const bool kept = fs::exists(file) && testsupport::FolderBytes(file.parent_path()).at(file.filename()) == bytes;
        if (t.removed) {
          EXPECT_TRUE((held == kRecords && !fs::exists(file)) || kept) << held;
        } else {
          EXPECT_TRUE(kept);
        }
        for (const auto& box : ui.boxes) {
          if (box.text.find("nada cambi") != std::string::npos) {
            EXPECT_EQ(held, 0) << box.text;
          }
        }

        // The next press, in the program started again beside the file left.
        proxy.Arm(std::nullopt);
        const std::optional<std::string> left =
            fs::exists(file) ? std::optional(testsupport::FolderBytes(file.parent_path()).at(file.filename()))
                             : std::nullopt;
        state.reset();
        testsupport::ProgramState again(Options(proxy));
        if (left) std::ofstream(file, std::ios::binary) << *left;
        testsupport::FakeWindowLayer next;
        EXPECT_TRUE(Migrate(again));
        EXPECT_EQ(again.exitCode(), -1) << "the program ended";
        EXPECT_TRUE(next.boxes.empty()) << next.boxes[0].text;
        EXPECT_EQ(OnServer(t), kRecords);
        EXPECT_EQ(fs::exists(file), !t.removed);
      }
    }
  }
}

}  // namespace
