// The ODBC connection string built from a table's owner text, as sent and as
// the trace shows it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rt {

// An attribute value as ODBC reads it back unchanged: brace-quoted ("}" doubled)
// when it holds a character that would end or open an attribute (NeedsBraces).
std::string OdbcValue(std::string_view value);
bool NeedsBraces(std::string_view value);

// The value (the password's, with password) in the form the ODBC driver reads
// back as it stands: unchanged where nothing in it ends or opens an attribute,
// else brace-quoted where the driver reads braces in it (its row of the
// installed drivers' table, server_dialect.h), else unchanged where the driver
// still reads it whole. Nothing where no form is read back as it stands.
std::optional<std::string> DriverValue(std::string_view odbcDriver, std::string_view value, bool password = false);

// Whether the login holds "UID=": the owner text is then the whole connection
// string, as it stands.
bool LoginIsConnectionString(std::string_view login);

// The connection string for the ODBC driver and the owner, with the
// attributes the driver is given (DriverAttributes), and the session's name
// where one is given and the connection names its session (NamesSession).
std::string BuildConnectionString(std::string_view odbcDriver, std::string_view owner,
                                  std::string_view sessionName = {});

// Whether a connection of the owner through the driver hands the server a
// name for its session: the driver passes one, and the owner's connection
// string gives no "pqopt" of its own (psqlODBC takes the last, and reads
// "D5" as "pqopt").
bool NamesSession(std::string_view odbcDriver, std::string_view owner);

// The statement a session of the owner through the driver sends before its
// first statement that may wait for a lock another connection holds, bounding
// the server's wait to the login bound; empty where it sends none (the driver
// is given its bound at the connect, or has none, or the owner gives its own).
std::string LockBoundStatement(std::string_view odbcDriver, std::string_view owner);

// The database the connection string built from the owner names; empty when
// it names none (no server part, or a login that is itself the connection string).
std::string ConnectionDatabase(std::string_view owner);

// What a connection string names beyond the owner's parts for the driver (its
// row of the installed drivers' table, server_dialect.h): "TDS_Version=7.4"
// for FreeTDS, "Protocol=7.4-0" for psqlODBC; empty for any other driver.
std::string DriverAttributes(std::string_view odbcDriver);

// How long a connection waits for the server to complete the login before it
// fails as a refused one would: a server that accepts and never answers (a wrong
// port that reaches another service, a server that hangs) must not hold the program.
inline constexpr unsigned kLoginTimeoutSeconds = 15;

// The connection string for the ODBC driver and the owner as the trace shows
// it: the owner's password part and every password value shown as "********",
// also where the owner text itself is the connection string ("UID=" login).
std::string TracedConnectionString(std::string_view odbcDriver, std::string_view owner);

}  // namespace rt
