// The main frame and the connection window, driven offscreen as the user would.
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <cstring>
#include <functional>
#include <optional>

#include "app/connect.h"
#include "app/create_schema.h"
#include "app/frame.h"
#include "app/program.h"
#include "app/test_hooks.h"
#include "classlib/ini_store.h"
#include "dictionary/names.h"
#include "runtime/qt/qt_window.h"
#include "ui/ui_support.h"

namespace {
namespace ui = rt::ui;
using testsupport::WhenShown;

// The frame is found by this title in WhenShown and TopWindow, so it has to match the title the
// frame shows.
const QString kFrameTitle = QStringLiteral("Quorvex SQL 13.2");
const QString kConnectTitle = QStringLiteral("Crea Esquema");

// Loads the file anew on each call, so after Main returns it sees what the program wrote; an empty
// optional means the key is absent from section "Main", which is how the first test checks that
// nothing was saved yet.
std::optional<std::string> Ini(const char* key) {
  return classlib::ProfileFile::Load("Ortavia.INI").Get("Main", key);
}

// Each test gets its own cwd_, so Ortavia.INI starts absent. TearDown empties the schema button's
// action because the actions installed here capture the test's locals by reference and must not
// outlive the test.
class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override { app::ProgramIni().Setup("Ortavia.INI"); }
  void TearDown() override {
    app::ProgramIni().Teardown();
    app::SetSchemaButtonAction({});
  }
  // Constructed before SetUp runs, so the relative name "Ortavia.INI" given to ProgramIni and read
  // by Ini resolves in this test's own directory.
  testsupport::TempCwd cwd_;
};

TEST_F(FrameTest, ShowsTitleAndToolbarAndExitButtonSavesSectionMain) {
  bool seen = false;
  // The callback runs inside Main's event loop once the frame is shown; the exit click there is
  // what lets Main return, so the checks after Main see the saved section.
  WhenShown(kFrameTitle, [&](QWidget* frame) {
    seen = true;
    auto* schema = testsupport::Control<QPushButton>(frame, "?BUTTON1");
    auto* exit = testsupport::Control<QPushButton>(frame, "?BUTTON2");
    ASSERT_TRUE(schema && exit);
    EXPECT_FALSE(schema->icon().isNull());
    EXPECT_FALSE(exit->icon().isNull());
    EXPECT_NE(frame->findChild<QWidget*>("?PANEL1"), nullptr);
    exit->click();
  });
  // No position is saved before the first run, so the 505 by 318 checked below is the size the
  // frame opens with when the file holds none.
  EXPECT_FALSE(Ini("XPos"));
  app::Main();
  EXPECT_TRUE(seen);
  EXPECT_EQ(testsupport::TopWindow(kFrameTitle), nullptr);
  for (const char* key : {"XPos", "YPos", "Width", "Height"}) EXPECT_TRUE(Ini(key)) << key;
  EXPECT_EQ(Ini("Maximize"), "No");
  EXPECT_EQ(Ini("Minimize"), "No");
  EXPECT_EQ(Ini("Width"), "505");
  EXPECT_EQ(Ini("Height"), "318");
}

TEST_F(FrameTest, SchemaButtonRunsTheCreationEachTimeWhileTheFrameWaits) {
  int runs = 0;
  app::SetSchemaButtonAction([&] {
    ++runs;
    // The action can tell which control led to it: here the schema button, on each of the two
    // presses.
    EXPECT_EQ(ui::AcceptedControl(), app::kSchemaButton);
    // The frame is still the top window while the action runs, so the action runs within the click
    // and the frame waits for it.
    EXPECT_NE(testsupport::TopWindow(kFrameTitle), nullptr);
  });
  WhenShown(kFrameTitle, [&](QWidget* frame) {
    testsupport::Click(frame, "?BUTTON1");
    testsupport::Click(frame, "?BUTTON1");
    testsupport::Click(frame, "?BUTTON2");
  });
  app::Main();
  EXPECT_EQ(runs, 2);
}

// Presses the schema button with the creation procedure behind it, fills the
// connection window and leaves it by a button; answers the message box that
// follows and ends the program. Returns the box's "caption|text".
QString MessageAfterConnectWindow(const std::function<void(QWidget*)>& fill, const char* button) {
  // With CreateSchema behind the button, the click opens the connection window; TearDown puts the
  // empty action back.
  app::SetSchemaButtonAction(app::CreateSchema);
  QString message;
  WhenShown(kFrameTitle, [&](QWidget* frame) {
    // Registered before the click below, so it is already waiting when the click opens the
    // connection window.
    WhenShown(kConnectTitle, [&](QWidget* connect) {
      fill(connect);
      testsupport::Click(connect, button);
      // Polls for a message box as the active modal widget, since the box only appears after the
      // connection window is left.
      testsupport::When([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; }, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        message = box->windowTitle() + "|" + box->text();
        box->button(QMessageBox::Ok)->click();
        // The exit click waits until the frame is shown again after the box, so the program ends
        // through the frame's own exit button.
        WhenShown(kFrameTitle, [](QWidget* f) { testsupport::Click(f, "?BUTTON2"); });
      });
    });
    testsupport::Click(frame, "?BUTTON1");
  });
  app::Main();
  return message;
}

TEST_F(FrameTest, SchemaButtonThenCancelarShowsTheMissingDataMessageAndReturnsToTheFrame) {
  const QString message = MessageAfterConnectWindow(
      [](QWidget* connect) { testsupport::Type(testsupport::Control(connect, "?SERVER"), "srv"); }, "?CANCELBUTTON");
  EXPECT_EQ(message, QString::fromUtf8("Error|No se pudo iniciar creación de bases de datos. Datos faltantes"));
  // Cancelar empties the server entry even though "srv" was typed.
  EXPECT_STREQ(app::SERVER, "");
}

TEST_F(FrameTest, EntryTheCodePageCannotHoldIsRefusedWithItsMessage) {
  // Set beforehand so the check below can show that the refused Aceptar left the data owner
  // untouched.
  dict::DataOwner.Set("before");
  const QString message = MessageAfterConnectWindow(
      [](QWidget* connect) {
        testsupport::Type(testsupport::Control(connect, "?SERVER"), "srv");
        testsupport::Type(testsupport::Control(connect, "?DB_SERVER"), QString::fromUtf8("a\xC3\xB1o"));  // the code page holds it
        testsupport::Type(testsupport::Control(connect, "?DB_DATA"),
                     QString::fromUtf8("\xD0\xB4\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5.db"));
      },
      "?OKBUTTON");
  EXPECT_EQ(message,
            QString::fromUtf8("Error|No se pudo iniciar creación de bases de datos. Caracteres no válidos en Base de Datos - DATA"));
  // The entries are refused before any owner is built from them.
  EXPECT_EQ(dict::DataOwner.Get(), "before");
  // The entry the code page holds is kept in the code page's encoding rather than UTF-8, even
  // though another entry was refused.
  EXPECT_STREQ(app::DB_SERVER, "a\xF1o");
}

TEST_F(FrameTest, NextStartRestoresPositionAndSize) {
  WhenShown(kFrameTitle, [](QWidget* frame) {
    frame->move(90, 60);
    frame->resize(640, 420);
    testsupport::Click(frame, "?BUTTON2");
  });
  app::Main();
  const auto x = Ini("XPos"), y = Ini("YPos"), w = Ini("Width"), h = Ini("Height");
  ASSERT_TRUE(x && y && w && h);
  // 505 is the width the frame opens with when nothing is saved, so another value shows the resize
  // was written.
  EXPECT_NE(*w, "505");

  QPoint pos;
  QSize size;
  WhenShown(kFrameTitle, [&](QWidget* frame) {
    pos = frame->pos();
    size = frame->size();
    frame->close();  // the system menu's close saves as well
  });
  app::Main();
  // Within the rounding of one layout unit of where the first run left it.
  EXPECT_NEAR(pos.x(), 90, 2);
  EXPECT_NEAR(pos.y(), 60, 2);
  EXPECT_NEAR(size.width(), 640, 2);
  EXPECT_NEAR(size.height(), 420, 2);
  // The second run was closed without moving, so the saved strings must come back unchanged:
  // reading then writing them does not drift.
  EXPECT_EQ(Ini("XPos"), x);
  EXPECT_EQ(Ini("YPos"), y);
  EXPECT_EQ(Ini("Width"), w);
  EXPECT_EQ(Ini("Height"), h);
}

TEST_F(FrameTest, ClosedMaximisedOpensMaximised) {
  WhenShown(kFrameTitle, [](QWidget* frame) {
    // Maximised before exiting, so Maximize is written as "Yes".
    frame->showMaximized();
    testsupport::Click(frame, "?BUTTON2");
  });
  app::Main();
  EXPECT_EQ(Ini("Maximize"), "Yes");
  bool maximised = false;
  WhenShown(kFrameTitle, [&](QWidget* frame) {
    maximised = frame->isMaximized();
    // Restored before exiting, so this run writes "No" again.
    frame->showNormal();
    testsupport::Click(frame, "?BUTTON2");
  });
  app::Main();
  EXPECT_TRUE(maximised);
  EXPECT_EQ(Ini("Maximize"), "No");
}

class ConnectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // These program variables keep their contents across tests; every test starts with them empty,
    // as at the program's start.
    for (char* v : {app::SERVER, app::DB_SERVER, app::DB_DATA, app::USUARIO}) v[0] = '\0';
    app::PWD[0] = '\0';
  }
  struct Shown {
    QString server, dbServer, dbData, usuario, pwd;
  };
  // Runs the window; records what it shows, then acts.
  Shown RunWindow(const std::function<void(QWidget*)>& act) {
    Shown s;
    WhenShown(kConnectTitle, [&](QWidget* w) {
      s = {testsupport::Text(w, "?SERVER"), testsupport::Text(w, "?DB_SERVER"), testsupport::Text(w, "?DB_DATA"),
           testsupport::Text(w, "?USUARIO"), testsupport::Text(w, "?PWD")};
      act(w);
    });
    app::Window_Conect();
    EXPECT_EQ(testsupport::TopWindow(kConnectTitle), nullptr);
    return s;
  }
  // The login entry is left alone, so it keeps the "admin" the window fills in.
  static void Fill(QWidget* w) {
    testsupport::Type(testsupport::Control(w, "?SERVER"), "srv1");
    testsupport::Type(testsupport::Control(w, "?DB_SERVER"), "sys");
    testsupport::Type(testsupport::Control(w, "?DB_DATA"), "data");
    testsupport::Type(testsupport::Control(w, "?PWD"), "clave");
  }
};

TEST_F(ConnectTest, FirstRunShowsOnlyAdminAndAceptarKeepsTheEntries) {
  const Shown s = RunWindow([](QWidget* w) {
    Fill(w);
    testsupport::Click(w, "?OKBUTTON");
  });
  EXPECT_EQ(s.server, "");
  EXPECT_EQ(s.dbServer, "");
  EXPECT_EQ(s.dbData, "");
  EXPECT_EQ(s.usuario, "admin");
  EXPECT_EQ(s.pwd, "");
  EXPECT_STREQ(app::SERVER, "srv1");
  EXPECT_STREQ(app::DB_SERVER, "sys");
  EXPECT_STREQ(app::DB_DATA, "data");
  EXPECT_STREQ(app::USUARIO, "admin");
  EXPECT_STREQ(app::PWD, "clave");
}

TEST_F(ConnectTest, CancelarEmptiesServerAndLoginAndTheNextRunShowsAdminAgain) {
  RunWindow([](QWidget* w) {
    Fill(w);
    // Cleared first so that "otro" replaces "admin" instead of being appended to it.
    auto* login = testsupport::Control<QLineEdit>(w, "?USUARIO");
    login->clear();
    testsupport::Type(login, "otro");
    testsupport::Click(w, "?CANCELBUTTON");
  });
  EXPECT_STREQ(app::SERVER, "");
  // Cancelar empties only the server and the login; the database entries and the password are kept
  // and shown again on the next run.
  EXPECT_STREQ(app::USUARIO, "");
  EXPECT_STREQ(app::DB_SERVER, "sys");
  EXPECT_STREQ(app::DB_DATA, "data");
  EXPECT_STREQ(app::PWD, "clave");

  const Shown again = RunWindow([](QWidget* w) { testsupport::Click(w, "?OKBUTTON"); });
  EXPECT_EQ(again.server, "");
  EXPECT_EQ(again.usuario, "admin");
  EXPECT_EQ(again.dbServer, "sys");
  EXPECT_EQ(again.dbData, "data");
  EXPECT_EQ(again.pwd, "clave");
}

TEST_F(ConnectTest, PasswordTakesTwentyCharactersAndNoMore) {
  RunWindow([](QWidget* w) {
    // Twenty-one characters are typed; the entry keeps the first twenty.
    testsupport::Type(testsupport::Control(w, "?PWD"), "abcdefghijklmnopqrstu");  // 21 characters
    EXPECT_EQ(testsupport::Text(w, "?PWD"), "abcdefghijklmnopqrst");
    testsupport::PressKey(testsupport::Control(w, "?PWD"), Qt::Key_Return);  // the default button
  });
  EXPECT_STREQ(app::PWD, "abcdefghijklmnopqrst");
}

// A '?' the code page put in place of a typed character is never taken for
// one the user typed: whatever leaves the window with it and whatever the next
// run does, the variable holding it is still marked as having lost characters.
// (The password entry shows only dots: the user cannot see the '?'.)
TEST_F(ConnectTest, AnEntryThatLostCharactersIsNotTakenAsTypedOnTheNextRun) {
  // Characters the code page lacks, followed by a '1'.
  const QString cyrillic = QString::fromUtf8("\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C" "1");
  struct Case {
    const char* name;
    const char* entry;  // the entry typed with characters the code page lacks
    char* var;
    // Picks the flag of the entry under test, so one loop covers both the password and the data
    // database.
    bool app::LostCharacters::*lost;
    const char* firstButton;
  };
  const Case cases[] = {
      {"password, Aceptar (refused), Aceptar", "?PWD", app::PWD, &app::LostCharacters::pwd, "?OKBUTTON"},
      {"password, Cancelar, Aceptar", "?PWD", app::PWD, &app::LostCharacters::pwd, "?CANCELBUTTON"},
      {"database, Aceptar (refused), Aceptar", "?DB_DATA", app::DB_DATA, &app::LostCharacters::dbData, "?OKBUTTON"},
      {"database, Cancelar, Aceptar", "?DB_DATA", app::DB_DATA, &app::LostCharacters::dbData, "?CANCELBUTTON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts empty because each run leaves its entries and flags behind.
    for (char* v : {app::SERVER, app::DB_SERVER, app::DB_DATA, app::USUARIO, app::PWD}) v[0] = '\0';
    app::EntryLostCharacters = {};
    RunWindow([&](QWidget* w) {
      Fill(w);
      auto* entry = testsupport::Control<QLineEdit>(w, c.entry);
      entry->clear();
      testsupport::Type(entry, cyrillic);
      testsupport::Click(w, c.firstButton);
    });
    // The flag is set whichever button left the first run.
    EXPECT_TRUE(app::EntryLostCharacters.*c.lost) << "after the first run";
    RunWindow([&](QWidget* w) {
      // After Cancelar the server entry is empty and must be typed again; after the refused
      // Aceptar it is still held.
      if (testsupport::Text(w, "?SERVER").isEmpty()) testsupport::Type(testsupport::Control(w, "?SERVER"), "srv1");
      testsupport::Click(w, "?OKBUTTON");
    });
    const std::string held = c.var;
    // Passes when the held value has no '?' or is still marked; a '?' with the flag cleared would
    // be sent as if typed.
    EXPECT_TRUE(held.find('?') == std::string::npos || app::EntryLostCharacters.*c.lost)
        << "\"" << held << "\" would be sent as typed";
  }
  // Cleared so later tests do not start with an entry marked.
  app::EntryLostCharacters = {};
}

TEST_F(ConnectTest, ProcedureNameIsPushedWhileTheWindowRuns) {
  std::string during;
  RunWindow([&](QWidget* w) {
    during = app::ProgramErrors().CurrentProcedure();
    testsupport::Click(w, "?OKBUTTON");
  });
  EXPECT_EQ(during, "Window_Conect");
  // The name is taken off again once the window returns.
  EXPECT_NE(app::ProgramErrors().CurrentProcedure(), "Window_Conect");
}

}  // namespace
