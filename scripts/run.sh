#!/usr/bin/env bash
# Starts the program and says on one line what it will connect through.
#
# With ORTAVIA_SQL_DRIVER unset it runs on the embedded default: unixODBC reads
# the program's own driver list (the folder odbc beside the program) and the
# SQLite ODBC driver is named, so the two databases of "Crea Esquema" are SQLite
# files in the current directory. With ORTAVIA_SQL_DRIVER set, the machine's
# driver list is left as it is and the program chooses among its drivers: the
# first whose name begins with the value, or, for an empty value, the first SQL
# Server driver in the program's own order.
#
# The same script is the installed program's launcher, PREFIX/bin/ortavia, with
# the program in PREFIX/libexec/ortavia; in the source tree the program is in build.
set -euo pipefail
here=$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")
if [ -x "$here/../libexec/ortavia/ortavia" ]; then
  dir=$(cd "$here/../libexec/ortavia" && pwd)
else
  dir=$(cd "$here/.." && pwd)/build
fi

if [ -z "${ORTAVIA_SQL_DRIVER+set}" ]; then
  export ODBCSYSINI="$dir/odbc"
  export ORTAVIA_SQL_DRIVER=SQLite3
  echo "Ortavia: the embedded default, the two databases are SQLite files in $PWD (ORTAVIA_SQL_DRIVER names another ODBC driver)." >&2
else
  installed=$(odbcinst -q -d 2>/dev/null | sed -n 's/^\[\(.*\)\]$/\1/p' | paste -sd, - | sed 's/,/, /g')
  if [ -n "$ORTAVIA_SQL_DRIVER" ]; then
    echo "Ortavia: the first installed ODBC driver whose name begins with \"$ORTAVIA_SQL_DRIVER\" (installed: ${installed:-none})." >&2
  else
    echo "Ortavia: the first SQL Server ODBC driver installed, in the program's order (installed: ${installed:-none})." >&2
  fi
fi
exec "$dir/ortavia" "$@"
