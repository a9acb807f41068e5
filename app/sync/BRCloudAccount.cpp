/*
 * Converts the cloud account between its object form, the dictionary it is stored as, and an older
 * keyed archive. Reading tolerates missing entries, which leave a property empty, and writing
 * leaves empty properties out, so an account survives the round trip except for its token. The
 * archive reader follows references to the connection record and builds an account from its texts.
 */
#include "BRCloudAccount.h"

#include "PropertyList.h"

#include <QBuffer>
#include <QCoreApplication>

namespace {
// These names are the stored format: reading and writing share them, so changing one loses that
// entry in dictionaries already stored.
const QString kEmail = QStringLiteral("email");
const QString kUuid = QStringLiteral("uuid");
const QString kCapabilities = QStringLiteral("capabilities");
const QString kName = QStringLiteral("name");
const QString kAvatar = QStringLiteral("avatar");
const QString kAccessToken = QStringLiteral("accessToken");
} // namespace

BRCloudAccount::BRCloudAccount(const QVariantMap& dictionary) {
    m_emailAddress = dictionary.value(kEmail).toString();
    m_uuid = dictionary.value(kUuid).toString();
    // The presence test keeps "not sent yet" apart from "sent but empty": calling the setter with
    // a missing entry would turn hasCapabilities on.
    if (dictionary.contains(kCapabilities))
        setCapabilities(dictionary.value(kCapabilities).toMap());
    m_name = dictionary.value(kName).toString();
    const QByteArray avatar = dictionary.value(kAvatar).toByteArray();
    if (!avatar.isEmpty())
        m_avatarImage.loadFromData(avatar);
    m_accessToken = dictionary.value(kAccessToken).toString();
}

QVariantMap BRCloudAccount::dictionary() const {
    QVariantMap d;
    if (!m_emailAddress.isEmpty())
        d.insert(kEmail, m_emailAddress);
    if (!m_uuid.isEmpty())
        d.insert(kUuid, m_uuid);
    if (m_hasCapabilities)
        d.insert(kCapabilities, m_capabilities);
    if (!m_name.isEmpty())
        d.insert(kName, m_name);
    if (!m_avatarImage.isNull()) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // The avatar is stored as PNG bytes, which the constructor can load again. If encoding
        // fails, the entry is left out and the rest is still stored.
        if (m_avatarImage.save(&buffer, "PNG"))
            d.insert(kAvatar, png);
    }
    return d;
}

bool BRCloudAccount::canAutoFlattr() const {
    const QVariant value = m_capabilities.value(QStringLiteral("autoflattr"));
    // A missing capability counts as not allowed.
    return value.isValid() && value.toBool();
}

QString BRCloudAccount::defaultName() const {
    // "anna@example" gives "anna". An address that starts with "@" gives an empty name, not the
    // prompt.
    const qsizetype at = m_emailAddress.indexOf(QLatin1Char('@'));
    if (at >= 0)
        return m_emailAddress.left(at);
    return QCoreApplication::translate("BRCloudAccount", "Your name?");
}

std::optional<BRCloudAccount> BRCloudAccount::fromLegacyConnection(const QByteArray& archive) {
    const QVariantMap root = PropertyList::fromData(archive).toMap();
    const QVariantList objects = root.value(QStringLiteral("$objects")).toList();
    // A reference into the archive's objects; nothing for a broken one or the archive's null.
    auto resolve = [&objects](const QVariant& reference) -> QVariant {
        const QVariantMap uid = reference.toMap();
        // Values stored in place are returned as they are, so callers need not know which form an
        // entry has. A reference such as 3 gives the fourth entry of `objects`.
        if (!uid.contains(QStringLiteral("CF$UID")))
            return reference;
        const qint64 index = uid.value(QStringLiteral("CF$UID")).toLongLong();
        if (index <= 0 || index >= objects.size())
            return {}; // 0 is "$null"
        return objects.at(index);
    };
    // The chain is "$top", then "root", then the record. Unreadable data gives empty maps at each
    // step and so ends at the test below.
    const QVariantMap record =
        resolve(root.value(QStringLiteral("$top")).toMap().value(QStringLiteral("root"))).toMap();
    if (record.isEmpty())
        return std::nullopt;
    auto text = [&](const char* key) {
        const QVariant value = resolve(record.value(QString::fromLatin1(key)));
        // Another type is treated as missing, not converted to text.
        return value.typeId() == QMetaType::QString ? value.toString() : QString();
    };
    BRCloudAccount account;
    account.setEmailAddress(text("username"));
    account.setUuid(text("uuid"));
    account.setAccessToken(text("accessToken"));
    // The uuid is the one required property; address and token may be empty.
    if (account.uuid().isEmpty())
        return std::nullopt;
    return account;
}
