/*
 * Builds Qt resource paths by putting a name into a fixed pattern; existence isn't checked.
 */
#include "BrResources.h"

QString BrResources::defaultsPath() {
    return QStringLiteral(":/Defaults.plist");
}

QString BrResources::soundPath(const QString& name) {
    return QStringLiteral(":/sounds/%1.wav").arg(name);
}

QString BrResources::imagePath(const QString& name) {
    return QStringLiteral(":/images/%1.png").arg(name);
}
