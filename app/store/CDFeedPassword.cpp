// A feed's password lives in the secret store under the feed's user name and source URL string,
// never in the object store.
#include "CDFeed.h"

#include "BRManagedObjectContext.h"
#include "StoreLogging.h"

namespace {
QString forLog(const QString& sourceURL) {
    return Url(sourceURL).redactedString();
}

// The keyring of the feed's context (the store's, handed over by its owner).
std::shared_ptr<SecretStore> feedPasswordSecrets(const CDFeed& feed) {
    return BRManagedObjectContext::secretStoreOf(feed.managedObjectContext());
}
} // namespace

QString CDFeed::password() const {
    const QString account = username();
    if (account.isEmpty())
        return {};
    Error error;
    const std::optional<QString> stored = feedPasswordSecrets(*this)->password(account, sourceURL_(), &error);
    if (!error.isNull()) {
        qCWarning(lcStore).noquote() << QStringLiteral(
                                            "error getting password from keychain for feed: %1 (error: %2)")
                                            .arg(forLog(sourceURL_()), error.localizedDescription());
        return {};
    }
    return stored.value_or(QString());
}

void CDFeed::setPassword(const QString& password) {
    const QString account = username();
    // Without a user name a password could never be read back.
    if (account.isEmpty())
        return;
    Error error;
    if (!password.isNull()) {
        if (!feedPasswordSecrets(*this)->setPassword(account, sourceURL_(), password, &error))
            qCWarning(lcStore).noquote()
                << QStringLiteral("error storing password in keychain for feed: %1 (error: %2)")
                       .arg(forLog(sourceURL_()), error.localizedDescription());
        return;
    }
    if (!feedPasswordSecrets(*this)->deletePassword(account, sourceURL_(), &error))
        qCWarning(lcStore).noquote() << QStringLiteral(
                                            "error deleting password from keychain for feed: %1 (error: %2)")
                                            .arg(forLog(sourceURL_()), error.localizedDescription());
}

void CDFeed::setSourceURL(const Url& url) {
    const QString former = sourceURL_();
    if (url.absoluteString() == former)
        return;
    const QString password = former.isEmpty() ? QString() : this->password();
    const QString formerHost = Url(former).host();
    setUrlAttribute(SourceURL_, url);
    // The password goes along only while the host stays the same (http to https is fine), so a
    // feed that moved to another server never hands it the old server's password.
    if (!password.isNull() && !formerHost.isEmpty() &&
        formerHost.compare(url.host(), Qt::CaseInsensitive) == 0)
        setPassword(password);
}
