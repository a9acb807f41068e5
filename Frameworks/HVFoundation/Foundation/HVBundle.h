#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

// A bundle's information dictionary (the keys of an Info.plist): the application's own, or a
// plug-in's, made from its metadata.
class HVBundle {
public:
    HVBundle() = default;
    explicit HVBundle(const QVariantMap& infoDictionary);

    // The application's bundle: the "Info.plist" resource when the program carries one, otherwise
    // the application's name and version as the program set them. Read once.
    static const HVBundle& mainBundle();

    QVariantMap infoDictionary() const { return m_info; }
    QVariant objectForInfoDictionaryKey(const QString& key) const { return m_info.value(key); }

    // The marketing version ("CFBundleShortVersionString"); nothing when the key is missing.
    QString appVersion() const;
    // The build number ("CFBundleVersion"); nothing when the key is missing.
    QString buildVersion() const;

    // How the application names itself to web services: "<name>-Mac/<version>" of the main bundle
    // (the program's name and version where the bundle has none), and "<hardware>/<OS version>".
    static QString appInfo();
    static QString deviceInfo();

private:
    QVariantMap m_info;
};
