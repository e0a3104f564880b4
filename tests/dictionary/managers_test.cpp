// The dictionary's managers and their per-thread life: set-up and tear-down of
// all tables, key registration on first use, name variables, relations,
// new-record defaults and the field check, over a scripted driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "classlib/error_reporter.h"
#include "dictionary/behaviour.h"
#include "dictionary/dictionary.h"
#include "dictionary/names.h"
#include "dictionary/tables.h"
#include "runtime/base/program.h"
#include "support/fake_ui.h"
#include "support/golden.h"
#include "support/test_driver.h"

namespace {

using classlib::ResultOk;
using classlib::ResultSoftFail;
using classlib::UseAccess;
using classlib::UseInitialise;

// Each test starts the runtime when needed, installs a scripted MSSQL driver that records its
// calls, and routes dictionary errors to a reporter over a local thread error state. TearDown
// kills the dictionary before detaching the reporter.
class DictionaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Thread number 0 means the runtime has not started. Later tests in the same process reuse the
    // running one.
    if (rt::CurrentThreadNumber() == 0) rt::RuntimeStart({});  // the test's thread is the first
    // Kept so tests can read, count and clear the driver calls the dictionary makes.
    sql = testsupport::InstallScriptedDriver("MSSQL");
    reporter.Setup(state);
    dict::SetReporter(&reporter);
  }
  void TearDown() override {
    dict::DictionaryKill();
    dict::SetReporter(nullptr);
  }

  // These helpers look a table up by label. Manager and Relations dereference the published
  // pointers, so they are only valid after DictionaryInit or module set-up.
  static size_t Index(std::string_view label) { return static_cast<size_t>(dict::TableIndex(label)); }
  static dict::DictTableManager& Manager(std::string_view label) { return *dict::TableManagerRef(label); }
  static dict::DictTableRelations& Relations(std::string_view label) { return *dict::TableRelationsRef(label); }
  // Computes a field's address in the current thread's record buffer: the buffer start plus the
  // entry's offset. The relation tests compare these addresses with the ones the relations hold.
  static uint8_t* Field(std::string_view table, std::string_view label) {
    const rt::FileDecl& d = dict::DeclOf(table);
    int n = d.record->FindLabel(label);
    EXPECT_NE(n, 0) << label;
    return dict::FileOf(table).buffer() + d.record->entry(n).offset;
  }

  // Collects message boxes instead of showing them. Tests read ui.boxes for their count, caption
  // and text.
  testsupport::FakeWindowLayer ui;
  std::shared_ptr<testsupport::ScriptedDriver> sql;
  classlib::ThreadErrorState state;
  classlib::ErrorReporter reporter;
};

// Checks the four per-table pointers: the two holders and the two published references. The
// ASSERTs stop at the first table still set.
void ExpectAllEmpty() {
  for (size_t i = 0; i < dict::Tables().size(); ++i) {
    ASSERT_EQ(dict::RelationsHolderForTesting(i), nullptr) << i;
    ASSERT_EQ(dict::ManagerHolderForTesting(i), nullptr) << i;
    ASSERT_EQ(dict::TableRelationsRef(i), nullptr) << i;
    ASSERT_EQ(dict::TableManagerRef(i), nullptr) << i;
  }
}

TEST_F(DictionaryTest, InitSetsEveryTablesReferencesAndKillClearsAllFour) {
  ExpectAllEmpty();
  // On the first thread, OnThreadStart creates nothing. Every table stays empty until
  // DictionaryInit.
  dict::DictionaryLifetime().OnThreadStart();  // the first thread: the main body sets up its own
  ExpectAllEmpty();

  dict::DictionaryInit();
  std::set<const void*> distinct;
  for (size_t i = 0; i < dict::Tables().size(); ++i) {
    ASSERT_NE(dict::TableRelationsRef(i), nullptr) << i;
    ASSERT_NE(dict::TableManagerRef(i), nullptr) << i;
    EXPECT_EQ(dict::TableRelationsRef(i), dict::RelationsHolderForTesting(i));
    EXPECT_EQ(dict::TableManagerRef(i), dict::ManagerHolderForTesting(i));
    // A table's relation manager points back at the same table's manager through me.
    EXPECT_EQ(dict::TableRelationsRef(i)->me, dict::TableManagerRef(i));
    // Set-up leaves every manager uninitialized. Keys are registered only on first use.
    EXPECT_FALSE(dict::TableManagerRef(i)->initialized);
    EXPECT_EQ(dict::TableManagerRef(i)->file, &rt::ThreadFile(dict::Tables()[i].decl));
    distinct.insert(dict::TableRelationsRef(i));
  }
  // One distinct relations object per table, so no two tables share one.
  EXPECT_EQ(distinct.size(), dict::Tables().size());
  EXPECT_TRUE(sql->calls().empty());  // set-up opens no table

  // The SQL tables in dictionary order, each with its relation manager.
  auto list = dict::CreationList();
  std::vector<std::string_view> sqlTables, listed;
  for (const auto& t : dict::Tables())
    if (t.decl.driver == "MSSQL") sqlTables.push_back(t.decl.label);
  for (const auto& e : list) listed.push_back(e.label);
  ASSERT_EQ(listed, sqlTables);
  // CreationList holds the SQL tables in dictionary order, each with its relation manager.
  for (const auto& e : list) EXPECT_EQ(e.relations, dict::TableRelationsRef(e.label));

  dict::DictionaryInit();  // a second set-up keeps the thread's objects
  // Table 0 is HDSCRAP, which is also the first SQL table. So the second set-up keeps the
  // relations object the list captured.
  EXPECT_EQ(dict::TableRelationsRef(size_t{0}), list.front().relations);

  // Ending the thread clears every reference, makes no driver call (nothing was opened), shows no
  // box, and empties the creation list's relation pointers.
  dict::DictionaryLifetime().OnThreadEnd();
  ExpectAllEmpty();
  EXPECT_TRUE(sql->calls().empty());
  EXPECT_TRUE(ui.boxes.empty());
  for (const auto& e : dict::CreationList()) EXPECT_EQ(e.relations, nullptr);
}

// The release tears down and frees every manager, module by module in the order
// of their creation: the open tables are closed in dictionary order.
TEST_F(DictionaryTest, KillClosesTheOpenTablesInDictionaryOrder) {
  // Opens every SQL table in creation order and records its name. The driver log is cleared first,
  // so only the closes done by DictionaryKill are compared with that order.
  dict::DictionaryInit();
  std::vector<std::string> want;
  for (const auto& e : dict::CreationList()) {
    ASSERT_EQ(Manager(e.label).EnsureReady(UseAccess), ResultOk) << e.label;
    want.push_back(dict::DeclOf(e.label).TableName());
  }
  sql->ClearCalls();
  dict::DictionaryKill();
  std::vector<std::string> closed;
  for (const auto& call : sql->calls())
    if (call.op == testsupport::DriverOp::Close) closed.push_back(call.table);
  EXPECT_EQ(closed, want);
  ExpectAllEmpty();
}

// A second thread builds its own managers, relations and buffers, then clears them on exit. The
// first thread's objects and buffer address stay as they were.
TEST_F(DictionaryTest, SecondThreadHasItsOwnDictionary) {
  dict::DictionaryInit();
  auto* firstRel = dict::TableRelationsRef("ApTiposTasas");
  auto* firstMgr = dict::TableManagerRef("ApTiposTasas");
  uint8_t* firstBuffer = firstMgr->buffer.address;

  const void* otherRel = nullptr;
  const void* otherBuffer = nullptr;
  bool setInThread = false, emptyAfterEnd = false;
  // The flags captured by reference are read after RunThread returns, so the test relies on
  // RunThread having finished the body by then.
  rt::RunThread([&] {
    EXPECT_NE(rt::CurrentThreadNumber(), 1);
    dict::DictionaryLifetime life;
    // Unlike the first thread (see the earlier test), a further thread's OnThreadStart sets up
    // every table. The test checks the last index.
    life.OnThreadStart();
    otherRel = dict::TableRelationsRef("ApTiposTasas");
    otherBuffer = dict::TableManagerRef("ApTiposTasas")->buffer.address;
    setInThread = dict::TableManagerRef(dict::Tables().size() - 1) != nullptr;
    life.OnThreadEnd();
    emptyAfterEnd = dict::TableRelationsRef("ApTiposTasas") == nullptr &&
                    dict::TableManagerRef("ApTiposTasas") == nullptr;
  });
  EXPECT_TRUE(setInThread);
  EXPECT_TRUE(emptyAfterEnd);
  EXPECT_NE(otherRel, nullptr);
  EXPECT_NE(otherRel, firstRel);
  EXPECT_NE(otherBuffer, firstBuffer);
  EXPECT_EQ(dict::TableRelationsRef("ApTiposTasas"), firstRel);
  EXPECT_EQ(dict::TableManagerRef("ApTiposTasas"), firstMgr);
  EXPECT_EQ(firstMgr->buffer.address, firstBuffer);
}

// Before first use, a manager has the label as its name, a 54-byte buffer and no keys. The first
// UseAccess call registers both keys, with descriptions that differ from the labels only in case,
// and opens the file once.
TEST_F(DictionaryTest, KeysAreRegisteredOnceOnFirstUse) {
  dict::DictionaryInit();
  auto& m = Manager("ApTiposTasas");
  EXPECT_EQ(m.fileNameValue, "ApTiposTasas");
  EXPECT_EQ(m.buffer.length, 54u);
  EXPECT_TRUE(m.keys.empty());

  EXPECT_EQ(m.EnsureReady(UseAccess), ResultOk);
  ASSERT_EQ(m.keys.size(), 2u);
  EXPECT_EQ(m.keys[0].key->label, "DSTT:KEY_CODIGO");
  EXPECT_EQ(m.keys[0].description, "DSTT:key_codigo");
  EXPECT_EQ(m.keys[1].description, "DSTT:key_descripcion");
  EXPECT_EQ(m.keys[0].key, &dict::FileOf("ApTiposTasas").keys()[0]);
  EXPECT_FALSE(m.keys[0].autoInc);
  EXPECT_EQ(m.inUseFile, 1);
  EXPECT_TRUE(m.create);
  EXPECT_EQ(m.lockRecover, 10);
  EXPECT_EQ(sql->Count(testsupport::DriverOp::Open), 1u);

  // Further calls in either mode register nothing again, so the count stays 2.
  EXPECT_EQ(m.EnsureReady(UseAccess), ResultOk);
  EXPECT_EQ(m.EnsureReady(UseInitialise), ResultOk);
  EXPECT_EQ(m.keys.size(), 2u);

  // After the completion the table's name replaces the label.
  auto& c = Manager("CLAVES_PED");
  EXPECT_EQ(c.fileNameValue, "CLAVES_PED");
  c.EnsureReady(UseInitialise);
  EXPECT_EQ(c.fileNameValue, "CLAVES_P");
  EXPECT_EQ(c.keys.size(), 1u);

  // A keyless table still ends initialized.
  auto& none = Manager("D_SQL");
  none.EnsureReady(UseInitialise);
  EXPECT_TRUE(none.initialized);
  EXPECT_TRUE(none.keys.empty());
}

// UseInitialise registers every table's keys without opening a file, so no Open call is made.
// create follows the create flag that the facts test proves absent only on MATPRIM.
TEST_F(DictionaryTest, OnlyMatprimIsNotCreatedWhenMissing) {
  dict::DictionaryInit();
  for (size_t i = 0; i < dict::Tables().size(); ++i) {
    auto* m = dict::TableManagerRef(i);
    m->EnsureReady(UseInitialise);
    EXPECT_EQ(m->create, dict::Tables()[i].decl.label != "MATPRIM") << dict::Tables()[i].decl.label;
    EXPECT_EQ(m->keys.size(), dict::Tables()[i].decl.keys.size());
  }
  EXPECT_EQ(sql->Count(testsupport::DriverOp::Open), 0u);
}

// Each name-variable table's fileName points into its variable as a 255-byte CString. After the
// variable is set, the open goes to the new name and fileNameValue follows it.
TEST_F(DictionaryTest, NameVariableTablesFollowTheirVariable) {
  dict::DictionaryInit();
  for (auto label : dict::TableNameVarLabelsForTesting()) {
    auto& m = Manager(label);
    EXPECT_EQ(m.fileName.address, dict::TableNameVarOf(label)->data()) << label;
    EXPECT_EQ(m.fileName.type, static_cast<uint8_t>(rt::FieldType::CString));
    EXPECT_EQ(m.fileName.size, 255u);
  }
  EXPECT_FALSE(Manager("HDSCRAP").fileName);

  dict::TableNameVarOf("USUAR")->Set("USUAR_T1");
  auto& u = Manager("USUAR");
  u.EnsureReady(UseAccess);
  ASSERT_FALSE(sql->calls().empty());
  EXPECT_EQ(sql->calls().back().table, "USUAR_T1");
  EXPECT_EQ(u.fileNameValue, "USUAR_T1");
  // Clears the variable so "USUAR_T1" does not carry into tests that run after this one.
  dict::TableNameVarOf("USUAR")->Set("");
}

// Tearing down one table's relation manager unpublishes its manager and both references, without
// any message box. DictionaryKill afterwards still empties every table.
TEST_F(DictionaryTest, UnusedManagerIsTornDownWithoutError) {
  dict::DictionaryInit();
  size_t i = Index("ApContrib");
  auto* rel = dict::RelationsHolderForTesting(i);
  rel->Teardown();
  EXPECT_EQ(dict::TableManagerRef(i), nullptr);
  EXPECT_EQ(dict::ManagerHolderForTesting(i), nullptr);
  EXPECT_EQ(dict::TableRelationsRef(i), nullptr);
  EXPECT_NE(dict::RelationsHolderForTesting(i), nullptr);  // freed by the module's dispose
  EXPECT_TRUE(ui.boxes.empty());
  dict::DictionaryKill();
  ExpectAllEmpty();
}

// Module by module: creation gives both holders and publishes only the relation
// manager; set-up publishes the manager; dispose empties all four, and touches
// no other module.
TEST_F(DictionaryTest, ModuleRoutinesPublishAndReleaseOnlyTheirOwnTables) {
  // The defaulted == lets the whole four-flag snapshot be compared at once.
  struct Vars {
    bool relationsHolder, managerHolder, tableRelationsRef, tableManagerRef;
    bool operator==(const Vars&) const = default;
  };
  auto vars = [](size_t i) {
    return Vars{dict::RelationsHolderForTesting(i) != nullptr, dict::ManagerHolderForTesting(i) != nullptr,
                dict::TableRelationsRef(i) != nullptr, dict::TableManagerRef(i) != nullptr};
  };
  // Every table of module 1 has these, every other table none.
  auto expect = [&](const char* step, Vars inModule) {
    SCOPED_TRACE(step);
    for (size_t i = 0; i < dict::Tables().size(); ++i) {
      const bool mine = dict::Tables()[i].module == 1;
      ASSERT_TRUE(vars(i) == (mine ? inModule : Vars{})) << dict::Tables()[i].decl.label;
    }
  };
  dict::DictModuleCreate(1);
  expect("created", {true, true, true, false});
  dict::DictModuleSetup(1);
  expect("set up", {true, true, true, true});
  for (size_t i = 0; i < dict::Tables().size(); ++i)
    if (dict::Tables()[i].module == 1) {
      EXPECT_EQ(dict::TableManagerRef(i), dict::ManagerHolderForTesting(i));
      EXPECT_EQ(dict::TableRelationsRef(i)->me, dict::ManagerHolderForTesting(i));
    }
  dict::DictModuleDispose(1);
  expect("disposed", {});
}

// REFERENCIAS links to five children over the same three fields. Open, close and open again must
// leave five relations, not ten. A nested open only raises the children's counters; it never opens
// their files or touches the driver.
TEST_F(DictionaryTest, ReferenciasRegistersItsFiveRelationsOnceAndCountsChildOpens) {
  dict::DictionaryInit();
  auto& ref = Relations("REFERENCIAS");
  const char* children[] = {"ORP_CONSUMO", "ANE_FACT", "DTADIC", "SALIDAS", "ENTRADAS"};
  const char* keys[] = {"ORP1:KEY_FACTURA", "ANF:KEY_CODIGO", "DTA:KEY_CODIGO", "SAL:KEY_CODIGO", "ENT:KEY_CODIGO"};
  // Update and delete modes are equal per child, in the order of children.
  const uint8_t modes[] = {2, 0, 0, 2, 2};

  EXPECT_EQ(ref.OpenWithRelated(false), ResultOk);
  EXPECT_EQ(ref.CloseWithRelated(false), ResultOk);
  EXPECT_EQ(ref.OpenWithRelated(false), ResultOk);
  ASSERT_NE(ref.relations, nullptr);
  ASSERT_EQ(ref.relations->size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    const auto& r = (*ref.relations)[i];
    SCOPED_TRACE(children[i]);
    EXPECT_EQ(r.file, &Relations(children[i]));
    ASSERT_NE(r.hisKey, nullptr);
    EXPECT_EQ(r.hisKey->label, keys[i]);
    EXPECT_EQ(r.hisKey->file, &dict::FileOf(children[i]));
    EXPECT_EQ(r.updateMode, modes[i]);
    EXPECT_EQ(r.deleteMode, modes[i]);
    ASSERT_NE(r.fields, nullptr);
    // TIPO, SUBTIPO and FACTURA have sizes 2, 3 and 21. Type 19 is what the relations writer below
    // prints as text(size).
    ASSERT_EQ(r.fields->size(), 3u);
    const char* names[] = {"TIPO", "SUBTIPO", "FACTURA"};
    const uint32_t sizes[] = {2, 3, 21};
    // The child's prefix is used for the right-hand field, so for SALIDAS it is "SAL:TIPO".
    std::string cp = dict::FindTable(children[i])->prefix + ":";
    for (size_t p = 0; p < 3; ++p) {
      const auto& pair = (*r.fields)[p];
      EXPECT_EQ(pair.left.address, Field("REFERENCIAS", std::string("REF:") + names[p]));
      EXPECT_EQ(pair.right.address, Field(children[i], cp + names[p]));
      EXPECT_EQ(pair.left.type, 19);
      EXPECT_EQ(pair.left.size, sizes[p]);
      EXPECT_EQ(pair.right.size, sizes[p]);
    }
    // A nested open is counted only: the child's file stays closed and its keys unregistered.
    EXPECT_EQ(r.opened, 1);
    EXPECT_EQ(Manager(children[i]).opened, 1);
    EXPECT_FALSE(Manager(children[i]).fileOpen());
  }
  EXPECT_TRUE(Manager("REFERENCIAS").fileOpen());

  EXPECT_EQ(ref.CloseWithRelated(false), ResultOk);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ((*ref.relations)[i].opened, 0) << children[i];
    EXPECT_EQ(Manager(children[i]).opened, 0) << children[i];
  }
  for (const auto& call : sql->calls())
    for (const char* c : children) EXPECT_NE(call.table, dict::DeclOf(c).TableName()) << c;
}

// HDSCRAP holds a plain entry (CTRSCRAP: no fields, no key, modes 0) before a by-key entry to
// DTSCRAP. The by-key entry links one pair of fields, compared by address.
TEST_F(DictionaryTest, PlainEntriesComeFirstAndLongPairsLinkByAddress) {
  dict::DictionaryInit();
  auto& h = Relations("HDSCRAP");
  h.EnsureRelationsAdded();
  ASSERT_EQ(h.relations->size(), 2u);
  const auto& plain = (*h.relations)[0];
  EXPECT_EQ(plain.file, &Relations("CTRSCRAP"));
  EXPECT_EQ(plain.fields, nullptr);
  EXPECT_EQ(plain.hisKey, nullptr);
  EXPECT_EQ(plain.updateMode, 0);
  const auto& byKey = (*h.relations)[1];
  EXPECT_EQ(byKey.file, &Relations("DTSCRAP"));
  EXPECT_EQ(byKey.hisKey->label, "DTS:KEY_FKCONTROL");
  ASSERT_EQ(byKey.fields->size(), 1u);
  EXPECT_EQ((*byKey.fields)[0].left.address, Field("HDSCRAP", "HDS:PK_CONTROL"));
  EXPECT_EQ((*byKey.fields)[0].right.address, Field("DTSCRAP", "DTS:FK_CONTROL"));
  // Type 6 with size 4 is what the relations writer prints as long.
  EXPECT_EQ((*byKey.fields)[0].left.type, 6);

  auto parents = [&](const char* label) {
    auto& r = Relations(label);
    r.EnsureRelationsAdded();
    std::vector<const void*> out;
    for (const auto& e : *r.relations) {
      EXPECT_EQ(e.fields, nullptr);
      out.push_back(e.file);
    }
    return out;
  };
  // Plain entries keep each child's own parent order: ANE_FACT and DTADIC list the same four
  // parents in different orders.
  EXPECT_EQ(parents("ANE_FACT"), (std::vector<const void*>{&Relations("REFERENCIAS"), &Relations("REFEDEF"),
                                                           &Relations("REFERESM"), &Relations("REFEREEQ")}));
  EXPECT_EQ(parents("DTADIC"), (std::vector<const void*>{&Relations("REFERESM"), &Relations("REFEREEQ"),
                                                         &Relations("REFEDEF"), &Relations("REFERENCIAS")}));
  // A table without relations attaches none.
  auto& plainTable = Relations("ApTiposTasas");
  plainTable.EnsureRelationsAdded();
  EXPECT_TRUE(plainTable.relations->empty());
}

// Every table's RELATIONS list after its relations are attached, written out
// entry by entry and held to tests/dictionary/relations.txt: a plain entry
// names its parent; a by-key entry its child, the two modes, the child's key
// and the linking pairs with their type and size. Tables without relations
// are not written.
TEST_F(DictionaryTest, EveryTablesRelationsMatchTheCheckedInFile) {
  dict::DictionaryInit();
  std::map<const void*, std::string> labelOf;
  // Maps each relations object's address back to its table label, so entries can be written by
  // name.
  for (const auto& t : dict::Tables()) labelOf[dict::TableRelationsRef(t.decl.label)] = t.decl.label;
  // The label of the field of a table whose thread instance lies at the address.
  auto fieldAt = [](const std::string& table, const void* address) {
    const rt::FileDecl& d = dict::DeclOf(table);
    const auto* base = dict::FileOf(table).buffer();
    // Groups are skipped because a group lies at the same offset as other entries. The first
    // non-group entry at that address names the field.
    for (int n = 1; n <= static_cast<int>(d.record->entryCount()); ++n)
      if (base + d.record->entry(n).offset == address && d.record->entry(n).type != rt::FieldType::Group)
        return d.record->entry(n).label;
    return std::string("?");
  };
  std::string out =
      "# The relations each table registers when they are attached, in registration order.\n"
      "# Written by DictionaryTest.EveryTablesRelationsMatchTheCheckedInFile: after a\n"
      "# deliberate change, run it with ORTAVIA_UPDATE_GOLDEN=1 and review the diff.\n";
  for (const auto& t : dict::Tables()) {
    const std::string label = t.decl.label;
    auto& rel = Relations(label);
    rel.EnsureRelationsAdded();
    if (rel.relations->empty()) continue;
    out += label + "\n";
    for (const auto& r : *rel.relations) {
      // An entry without fields is plain: it must have no key and both modes 0.
      if (!r.fields) {
        out += "  plain " + labelOf[r.file] + "\n";
        EXPECT_EQ(r.hisKey, nullptr) << label;
        EXPECT_EQ(r.updateMode + r.deleteMode, 0) << label;
        continue;
      }
      const std::string child = labelOf[r.file];
      std::string e = "  by key " + child + " " + std::to_string(r.updateMode) + "/" +
                      std::to_string(r.deleteMode) + " " + (r.hisKey ? r.hisKey->label : "?");
      // The by-key entry's key must belong to the child's thread file.
      EXPECT_EQ(r.hisKey ? r.hisKey->file : nullptr, &dict::FileOf(child)) << label << " -> " << child;
      for (const auto& pair : *r.fields) {
        EXPECT_EQ(pair.left.type, pair.right.type);
        EXPECT_EQ(pair.left.size, pair.right.size);
        e += " " + fieldAt(label, pair.left.address) + "=" + fieldAt(child, pair.right.address) +
             (pair.left.type == 19 ? " text(" + std::to_string(pair.left.size) + ")"
                                   : pair.left.type == 6 && pair.left.size == 4 ? " long" : " ?");
      }
      out += e + "\n";
    }
  }
  // One changed relation appears as one changed line in the comparison.
  testsupport::ExpectMatchesGoldenFile("tests/dictionary/relations.txt", out);
}

// Every relation joins fields of one type and size, leading the child's key,
// and each is registered on both sides.
TEST(DictionaryRelations, DataIsConsistentWithTheDeclarations) {
  // For each parent relation, the pairs must lead the child's key: pair i's child field is key
  // component i. Both sides must share a type and size, which must be CString or Long, and the
  // child's list must name the parent.
  int restrict = 0, noAction = 0;
  std::set<std::string_view> tables;
  for (const auto& r : dict::ParentRelations()) {
    SCOPED_TRACE(std::string(r.parent) + " -> " + std::string(r.child));
    const auto* p = dict::FindTable(r.parent);
    const auto* c = dict::FindTable(r.child);
    ASSERT_TRUE(p && c);
    tables.insert(r.parent);
    tables.insert(r.child);
    (r.mode == classlib::RelationRestrict ? restrict : noAction)++;
    const rt::KeyDescriptor* key = nullptr;
    for (const auto& k : c->decl.keys)
      if (k.label == r.childKey) key = &k;
    ASSERT_NE(key, nullptr);
    // Keeps components[i] in range for every pair.
    ASSERT_LE(r.pairs.size(), key->components.size());
    for (size_t i = 0; i < r.pairs.size(); ++i) {
      int a = p->decl.record->FindLabel(p->prefix + ":" + r.pairs[i].first);
      int b = c->decl.record->FindLabel(c->prefix + ":" + r.pairs[i].second);
      ASSERT_TRUE(a && b) << r.pairs[i].first;
      EXPECT_EQ(key->components[i], b);
      EXPECT_EQ(p->decl.record->entry(a).type, c->decl.record->entry(b).type);
      EXPECT_EQ(p->decl.record->entry(a).size, c->decl.record->entry(b).size);
      auto type = p->decl.record->entry(a).type;
      EXPECT_TRUE(type == rt::FieldType::CString || type == rt::FieldType::Long);
    }
    bool childSide = false;
    for (const auto& ch : dict::ChildRelationList())
      if (ch.table == r.child)
        for (const char* parent : ch.parents) childSide |= r.parent == parent;
    EXPECT_TRUE(childSide);
  }
  EXPECT_EQ(restrict, 11);
  EXPECT_EQ(noAction, 11);
  EXPECT_EQ(tables.size(), 23u);
  size_t plainEntries = 0;
  for (const auto& ch : dict::ChildRelationList()) plainEntries += ch.parents.size();
  // The plain entries over all child lists must equal the number of parent relations. Together
  // with childSide, this means no child lists a parent beyond these.
  EXPECT_EQ(plainEntries, dict::ParentRelations().size());
}

TEST_F(DictionaryTest, NewRecordDefaults) {
  dict::DictionaryInit();
  auto& p = Manager("PROVEEDORES");
  // Fills the buffer with 'x', so any Byte or CString field that PrimeRecord does not clear still
  // reads 'x' and fails.
  std::memset(p.buffer.address, 'x', p.buffer.length);
  EXPECT_EQ(p.PrimeRecord(), ResultOk);
  const rt::FileDecl& d = dict::DeclOf("PROVEEDORES");
  for (const auto& e : d.record->entries()) {
    // Only the first byte of each top-level, non-group field is checked. PRV:ORIGEN must be 1 and
    // every other Byte or CString must be 0.
    if (e.parent != 0 || e.type == rt::FieldType::Group) continue;
    if (e.label == "PRV:ORIGEN") {
      EXPECT_EQ(*Field("PROVEEDORES", e.label), 1);
    } else if (e.type == rt::FieldType::Byte || e.type == rt::FieldType::CString) {
      EXPECT_EQ(*Field("PROVEEDORES", e.label), 0) << e.label;
    }
  }
  auto& emp = Manager("EMPRESAS");
  EXPECT_EQ(emp.PrimeRecord(), ResultOk);
  EXPECT_EQ(*Field("EMPRESAS", "EMP:CHK_TRA"), 1);
  EXPECT_EQ(*Field("EMPRESAS", "EMP:STAT_BOM"), 1);
  // Other tables set nothing.
  auto& c = Manager("ConceptosGastos");
  // ConceptosGastos has no defaults. Its buffer is not filled first, so this only checks that
  // priming leaves CHK1 at 0.
  EXPECT_EQ(c.PrimeRecord(), ResultOk);
  EXPECT_EQ(*Field("ConceptosGastos", "CGTO:CHK1"), 0);
}

TEST_F(DictionaryTest, TelefonosTypeMustBeZeroOrOne) {
  dict::DictionaryInit();
  auto& t = Manager("Telefonos");
  char* tipo = reinterpret_cast<char*>(Field("Telefonos", "TLF:TIPO"));
  struct Case {
    const char* value;
    int result;
  };
  // Only the exact strings "0" and "1" pass. Padding, a leading zero and strings that mix 0 and 1
  // with other characters all fail.
  const Case cases[] = {{"0", ResultOk}, {"1", ResultOk}, {"2", ResultSoftFail}, {"", ResultSoftFail},
                        {"0 ", ResultSoftFail}, {"01", ResultSoftFail},
                        {"0[]1", ResultSoftFail}, {"]0[", ResultSoftFail}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // Clears all 21 bytes, so a shorter value leaves no tail from the previous case.
    std::memset(tipo, 0, 21);
    std::strcpy(tipo, c.value);
    ui.boxes.clear();
    // Without display, the check shows no box but still records the field's name in the thread's
    // error state. With display, a failing value shows one "Value Error" box that names the field
    // and lists 'Mexico','USA'.
    EXPECT_EQ(t.CheckFieldValue(4, false), c.result);
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(reporter.ThreadState().fieldName(), "Tipo de Telefono (0 - Mexico  1 - USA)");
    EXPECT_EQ(t.CheckFieldValue(4, true), c.result);
    if (c.result == ResultOk) {
      EXPECT_TRUE(ui.boxes.empty());
    } else {
      ASSERT_EQ(ui.boxes.size(), 1u);
      EXPECT_EQ(ui.boxes[0].caption, "Value Error");
      EXPECT_NE(ui.boxes[0].text.find("Tipo de Telefono (0 - Mexico  1 - USA)"), std::string::npos);
      EXPECT_NE(ui.boxes[0].text.find("'Mexico','USA'"), std::string::npos);
    }
  }
  // A full field without a terminator is read within its size.
  std::memset(tipo, '1', 21);
  // Twenty-one '1' bytes with no terminator are read within the field's size and fail.
  EXPECT_EQ(t.CheckFieldValue(4, false), ResultSoftFail);

  reporter.ThreadState().SetFieldName("before");
  std::memset(tipo, 0, 21);
  // Field 3 has no check, so it passes and leaves the recorded field name unchanged.
  EXPECT_EQ(t.CheckFieldValue(3, true), ResultOk);
  EXPECT_EQ(reporter.ThreadState().fieldName(), "before");
  // The same field number of another table is not checked.
  EXPECT_EQ(Manager("HDSCRAP").CheckFieldValue(4, true), ResultOk);
  EXPECT_EQ(reporter.ThreadState().fieldName(), "before");
}

}  // namespace

namespace {

// Every name the behaviour tables give names a table, a key or a field of the
// dictionary: a typo there would pass over a relation or a default without a word.
TEST(BehaviourTables, EveryNameNamesWhatItSays) {
  // The lambdas use EXPECT, so every bad name is reported. table returns null so that checks
  // depending on it are skipped rather than crashing.
  auto table = [](std::string_view label) -> const dict::TableInfo* {
    const dict::TableInfo* t = dict::FindTable(label);
    EXPECT_NE(t, nullptr) << label;
    return t;
  };
  auto field = [](const dict::TableInfo& t, std::string_view name) {
    EXPECT_NE(t.decl.record->FindLabel(t.prefix + ":" + std::string(name)), 0) << t.decl.label << " " << name;
  };
  for (const dict::ParentRelation& rel : dict::ParentRelations()) {
    const dict::TableInfo* parent = table(rel.parent);
    const dict::TableInfo* child = table(rel.child);
    if (!parent || !child) continue;
    EXPECT_TRUE(std::any_of(child->decl.keys.begin(), child->decl.keys.end(),
                            [&](const rt::KeyDescriptor& k) { return k.label == rel.childKey; }))
        << rel.child << " " << rel.childKey;
    // Each pair names the parent's field first and the child's second, each under its own table's
    // prefix.
    for (const auto& [mine, theirs] : rel.pairs) {
      field(*parent, mine);
      field(*child, theirs);
    }
  }
  for (const dict::ChildRelations& child : dict::ChildRelationList()) {
    table(child.table);
    for (const char* parent : child.parents) table(parent);
  }
  for (const dict::NewRecordDefault& d : dict::NewRecordDefaults())
    if (const dict::TableInfo* t = table(d.table))
      for (const char* name : d.fields) field(*t, name);
}

}  // namespace
