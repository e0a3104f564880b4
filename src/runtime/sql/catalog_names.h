// A catalog query's value of a table's columns, in the query's form, split
// into the names it holds.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/sql/server_dialect.h"

namespace rt {

// Appends to names the names text holds in form, in their order: the text
// itself for RowEach. False, names left as they were, where text is not of
// the form.
bool SplitCatalogNames(CatalogForm form, std::string_view text, std::vector<std::string>& names);

}  // namespace rt
