// The outgoing grid's columns kept between runs, in two plain text files in
// the data folder: base + ".gco" names the fields of the columns, one per
// line, in the order they are shown; base + ".gcs" holds the widths in
// pixels, one per line, the row indicator's first and then the columns' in
// the order they are shown.
#pragma once

#include <filesystem>
#include <string>

class QTableView;

namespace tv {

// Writes both files, each replacing an older one whole. False when one of
// them could not be written.
bool SaveGridOrders(const QTableView& grid, const std::filesystem::path& folder,
                    const std::string& base);

// Restores what the files hold, each one only when it exists: line i of
// ".gco" puts the column of the field it names at position i (field names
// are compared without letter case; a line naming no column is passed
// over), line i of ".gcs" sets the width of what is shown at position i.
// A width that is not a number from 1 to 10000 is passed over.
void LoadGridOrders(QTableView& grid, const std::filesystem::path& folder, const std::string& base);

}  // namespace tv
