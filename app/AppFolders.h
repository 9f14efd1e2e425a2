// Where the window finds its data files and keeps its working files.
#pragma once

#include <QString>

#include <string>

namespace lanternix {

// The folder that holds the data files: "data" beside the executable in a
// build tree, the installed share folder (found from the executable's own
// folder, so a moved prefix works) otherwise. LANTERNIX_DATA
// overrides both.
QString DataFolder();

// The data file of that name (relative to the data folder).
QString DataFile(const QString& name);

// The working folder for setting.ini and the working pictures: chosen as
// lanternix-cli chooses it. ForWriting creates it when missing (and fails
// with the reason when that is impossible); for reading nothing is touched.
std::string WorkFolder(bool forWriting);
std::string WorkFile(const char* name, bool forWriting);

} // namespace lanternix
