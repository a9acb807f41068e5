#pragma once

#include <QString>

// Where Brimlet keeps its files, in the Linux homes of the user's folders. Each call reads the
// environment afresh, so tests can point HOME and XDG_* at a temporary folder.
namespace StandardFolders {

// ~/Documents/Brimlet: the store, "Images", "Episodes" and the property lists.
QString documentsFolder();
// $XDG_CACHE_HOME/Brimlet: partial downloads and metadata pictures.
QString cachesFolder();
// $XDG_STATE_HOME/Brimlet: what a run leaves for the next (the logs, work under way).
QString stateFolder();
// $XDG_STATE_HOME/Brimlet/Logs.
QString logsFolder();
// $XDG_DATA_HOME/Brimlet/PlugIns.
QString plugInsFolder();
// $XDG_CONFIG_HOME/Brimlet: the settings file.
QString configFolder();

// Creates the folder (and its parents) when missing; returns the path.
QString ensure(const QString& path);

} // namespace StandardFolders
