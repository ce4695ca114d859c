#pragma once
// Where Beamdesk keeps its files (beamdesk.ini, Logs/, driver/ ...).
#include <QString>

// The program's own folder, or the folder named by the environment variable
// BEAMDESK_APP_DIR when it is set and not empty (tests run in a folder of their own).
// Works before the application object exists.
QString applicationFolder();

// The program file's base name ("beamdesk"); the log file and the single-instance
// channel are named after it.
QString applicationBaseName();

// The program file's name with its extension, if it has one.
QString applicationFileName();

inline constexpr const char* kApplicationFolderVariable = "BEAMDESK_APP_DIR";
