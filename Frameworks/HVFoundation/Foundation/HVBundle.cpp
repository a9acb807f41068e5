/*
 * Reads version and name values from an information dictionary and forms the strings that identify
 * the application and its system. The main dictionary is built on the first mainBundle() call, so
 * the application's name and version must be set before then to get into it. appInfo() asks
 * QCoreApplication again for whatever the dictionary lacks.
 */
#include "HVBundle.h"

#include "HVSystem.h"
#include "PropertyList.h"

#include <QCoreApplication>
#include <QFile>

namespace {

QVariantMap mainInfoDictionary() {
    const QString resource = QStringLiteral(":/Info.plist");
    if (QFile::exists(resource)) {
        const QVariant info = PropertyList::readFile(resource);
        // A resource that does not hold a dictionary is passed over, and the application's own
        // values are used.
        if (info.typeId() == QMetaType::QVariantMap)
            return info.toMap();
    }
    QVariantMap info;
    // Empty values are left out, so their keys read as missing.
    if (!QCoreApplication::applicationName().isEmpty())
        info.insert(QStringLiteral("CFBundleName"), QCoreApplication::applicationName());
    if (!QCoreApplication::applicationVersion().isEmpty())
        info.insert(QStringLiteral("CFBundleShortVersionString"), QCoreApplication::applicationVersion());
    return info;
}

QString stringValue(const QVariantMap& info, const QString& key) {
    const QVariant value = info.value(key);
    return value.isValid() ? value.toString() : QString();
}

} // namespace

HVBundle::HVBundle(const QVariantMap& infoDictionary) : m_info(infoDictionary) {}

const HVBundle& HVBundle::mainBundle() {
    static const HVBundle bundle(mainInfoDictionary());
    return bundle;
}

QString HVBundle::appVersion() const {
    return stringValue(m_info, QStringLiteral("CFBundleShortVersionString"));
}

QString HVBundle::buildVersion() const {
    return stringValue(m_info, QStringLiteral("CFBundleVersion"));
}

QString HVBundle::appInfo() {
    const HVBundle& bundle = mainBundle();
    QString name = bundle.objectForInfoDictionaryKey(QStringLiteral("CFBundleName")).toString();
    if (name.isEmpty())
        name = QCoreApplication::applicationName();
    QString version = bundle.appVersion();
    if (version.isEmpty())
        version = QCoreApplication::applicationVersion();
    // Both arguments are filled in at once, so a "%2" inside the name is not replaced by the
    // version.
    return QStringLiteral("%1-Mac/%2").arg(name, version);
}

QString HVBundle::deviceInfo() {
    return QStringLiteral("%1/%2").arg(HVSystem::platform(), HVSystem::systemVersionString());
}
