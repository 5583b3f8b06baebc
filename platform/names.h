// The PC's file names as the programs take them apart.
#pragma once

#include <string>

namespace platform {

// Ends the name at its first "."; 1 when the name is empty then, else 0.
int cut_extension(char* name);
int cut_extension(std::string& name);

}  // namespace platform
