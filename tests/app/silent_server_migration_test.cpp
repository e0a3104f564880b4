// A PostgreSQL server that goes silent in the middle of the migration's carry
// of rows, through the tests' stalling proxy: the press ends within the
// statement bound (the tests' short one) with a message that says the server
// did not answer, and the next press, once the server has ended the silent
// connection, makes the migration whole.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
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

namespace {

using testsupport::CutProxy;

TEST(MigrationOnASilentServer, TheCarryOfRowsEndsWithinTheBoundAndTheNextPressMakesItWhole) {
  const auto pg = testsupport::UsePgTestServer();
  if (!pg) GTEST_SKIP() << "no PostgreSQL test server";
  const std::string data = pg->ConnectionString("ortavia_data"), server = pg->ConnectionString("ortavia_server");
  ASSERT_TRUE(testsupport::EmptySchema(data));
  ASSERT_TRUE(testsupport::EmptySchema(server));
  const testsupport::ShortServerBounds bounds(std::chrono::seconds(3), std::chrono::seconds(3));
  // The answer to the first INSERT of the carry never comes (for at most a
  // minute, the test's outer limit).
  std::atomic<bool> stalled{false};
  CutProxy* proxyOf = nullptr;
  CutProxy proxy(std::stoi(pg->port), [&](const CutProxy::Chunk& c) {
    if (c.direction != CutProxy::Direction::ClientToServer || stalled ||
        std::string_view(c.data, c.size).find("INSERT INTO") == std::string_view::npos)
      return;
    stalled = true;
    proxyOf->Arm(CutProxy::Rule{CutProxy::Action::Stall, CutProxy::Direction::ServerToClient, c.otherBytes,
                                c.connection, false, std::chrono::seconds(60)});
  });
  proxyOf = &proxy;
  const std::string port = ",Port=" + std::to_string(proxy.port());
  {
    testsupport::ProgramState state(
        {.folder = "ortavia-silent-migration-",
         .sqlDriver = "PostgreSQL Unicode",
         .drivers = true,
         .owners = testsupport::Owners{rt::BuildOwner("127.0.0.1", "ortavia_data", pg->login, pg->password) + port,
                                       rt::BuildOwner("127.0.0.1", "ortavia_server", pg->login, pg->password) + port}});
    testsupport::migration::Exec(
        "XRefereExtCove.TPS", testsupport::LocalCoveTable("XRefereExtCove") +
                                  "INSERT INTO XRefereExtCove (UNICO, FACTURA) VALUES (1, 'A'), (2, 'B'), (3, 'C');");
    for (const bool first : {true, false}) {
      SCOPED_TRACE(first ? "the press the server went silent in" : "the next press");
      testsupport::FakeWindowLayer ui;
      bool migrated = false;
      state.Run([&] { migrated = app::MigrateStructures(); });
      EXPECT_EQ(state.exitCode(), -1) << "the program ended";
      if (first) {
        EXPECT_TRUE(stalled);
        EXPECT_EQ(proxy.Acted(), 1);
        EXPECT_FALSE(migrated);
        ASSERT_FALSE(ui.boxes.empty());
        EXPECT_NE(ui.boxes[0].text.find("(HYT00) The server did not answer within 3 seconds"), std::string::npos)
            << ui.boxes[0].text;
        // The server ends the connection that went silent, as it does when
        // its client is gone, and with it the transaction.
        ASSERT_TRUE(testsupport::DropPostgresSessions(pg->login));
      } else {
        EXPECT_TRUE(migrated);
        EXPECT_TRUE(ui.boxes.empty()) << ui.boxes[0].text;
        EXPECT_EQ(testsupport::Rows(data, "SELECT unico || '|' || factura FROM refereextcove ORDER BY unico"),
                  (std::vector<std::string>{"1|A", "2|B", "3|C"}));
      }
    }
  }
}

}  // namespace
