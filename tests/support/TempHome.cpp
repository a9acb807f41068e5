/*
 * Saves the environment variables that decide where per-user files go, redirects them into a
 * temporary folder and puts them back on destruction. Objects that nest must be destroyed newest
 * first, since each restores the values it found.
 */
#include "TempHome.h"

#include "UserDefaults.h"

#include <QCoreApplication>
#include <QDir>

namespace {
const char* const kVariables[] = {
    "HOME",           "XDG_CONFIG_HOME",   "XDG_CACHE_HOME",        "XDG_DATA_HOME",
    "XDG_STATE_HOME", "XDG_DOCUMENTS_DIR", "XDG_RUNTIME_DIR_UNUSED"};
}

TempHome::TempHome() : m_dir(QDir::tempPath() + QStringLiteral("/brimlet-test-XXXXXX")) {
    for (const char* name : kVariables) {
        // An unset variable and an empty one both read back as empty, so this flag later decides
        // between restoring and unsetting.
        m_wasSet[name] = qEnvironmentVariableIsSet(name);
        m_saved[name] = qgetenv(name);
    }
    pointEnvironmentAt(m_dir.path());
    // TestMain makes its TempHome before the application object, so the reopening is skipped
    // there.
    if (QCoreApplication::instance())
        UserDefaults::standardUserDefaults().reopen();
}

void TempHome::pointEnvironmentAt(const QString& home) {
    QDir(home).mkpath(QStringLiteral("Documents"));
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home + QStringLiteral("/.cache")).toUtf8());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_STATE_HOME", (home + QStringLiteral("/.local/state")).toUtf8());
    qputenv("XDG_DOCUMENTS_DIR", (home + QStringLiteral("/Documents")).toUtf8());
}

TempHome::~TempHome() {
    for (const char* name : kVariables) {
        if (m_wasSet[name])
            qputenv(name, m_saved[name]);
        else
            qunsetenv(name);
    }
    if (QCoreApplication::instance())
        UserDefaults::standardUserDefaults().reopen();
}
