// Names for received fax files: the counter rule (FAX0001.APF ...), by which
// the engine names a received fax when its owner gives no name, and the date
// rule (MMDD0001.APF ...), which the receive component's date naming mode
// asks for. Both name a file in the destination folder.
#pragma once

#include <ctime>
#include <string>

namespace tv {

// The first free name of the rule; "NONAME.APF" (in the folder) when the
// numbers 1..9999 are all taken, and an empty name when that file exists
// too (no name is ever one of an existing file).
std::string CounterFileName(const std::string& dir, const std::string& ext);
std::string DateFileName(const std::string& dir, const std::string& ext, std::time_t when);

}  // namespace tv
