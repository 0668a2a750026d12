#pragma once
// What `lumo-pack --help` prints.
#include <string>

namespace Lumo::Pack {

std::string HelpText();

}  // namespace Lumo::Pack
