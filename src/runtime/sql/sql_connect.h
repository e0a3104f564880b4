// What a connection is made from: the owner text, the connection string built
// from it, password masking, the ODBC driver chosen and its messages cleaned up.
#pragma once

#include "runtime/odbc/connection_string.h"
#include "runtime/odbc/driver_message.h"
#include "runtime/odbc/odbc_driver_choice.h"
#include "runtime/sql/owner_text.h"
#include "runtime/odbc/password_mask.h"
