// A driver's diagnostic message made fit to show.
#pragma once

#include <string>
#include <string_view>

namespace rt {

// A server message without its leading bracketed tags ("[unixODBC][Driver]...")
// and without the line ends and blanks some drivers end it with; its later
// lines lose the tabs that indent them for a terminal.
std::string ShownDriverMessage(std::string_view message);

}  // namespace rt
