#pragma once

#include <QImage>
#include <QString>
#include <QVariantMap>

#include <optional>

// The user's account at the cloud service: who the user is there and what the service lets the
// account do. The access token is a secret of the user: it is not part of the stored dictionary
// (the cloud manager keeps it in the secret store).
class BRCloudAccount {
public:
    BRCloudAccount() = default;
    // From the stored form; the token only from records of earlier versions that held one.
    explicit BRCloudAccount(const QVariantMap& dictionary);

    // The account an earlier version kept as a keyed archive of its connection record: the record's
    // user name as the address, its uuid and token. Nothing when the archive cannot be read.
    static std::optional<BRCloudAccount> fromLegacyConnection(const QByteArray& archive);

    // The stored form: set properties only, never the token.
    QVariantMap dictionary() const;

    const QString& emailAddress() const { return m_emailAddress; }
    void setEmailAddress(const QString& address) { m_emailAddress = address; }
    const QString& uuid() const { return m_uuid; }
    void setUuid(const QString& uuid) { m_uuid = uuid; }
    const QString& accessToken() const { return m_accessToken; }
    void setAccessToken(const QString& token) { m_accessToken = token; }
    // The service's capabilities, kept whole; empty and not `hasCapabilities` until sent.
    const QVariantMap& capabilities() const { return m_capabilities; }
    bool hasCapabilities() const { return m_hasCapabilities; }
    void setCapabilities(const QVariantMap& capabilities) {
        m_capabilities = capabilities;
        m_hasCapabilities = true;
    }
    const QString& name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    const QImage& avatarImage() const { return m_avatarImage; }
    void setAvatarImage(const QImage& image) { m_avatarImage = image; }

    // Whether the account may pay automatically ("autoflattr" true among the capabilities).
    bool canAutoFlattr() const;
    // The address's part before the first "@", else a request for a name.
    QString defaultName() const;

private:
    QString m_emailAddress;
    QString m_uuid;
    QString m_accessToken;
    QVariantMap m_capabilities;
    bool m_hasCapabilities = false;
    QString m_name;
    QImage m_avatarImage;
};
