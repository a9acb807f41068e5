#include "LibsecretSecretStore.h"

#include <QtGlobal>

// glib's headers use names Qt's keywords would clash with; they stay in this one file.
#include <libsecret/secret.h>

namespace {

const SecretSchema* schema() {
    static const SecretSchema passwordSchema = {
        "org.brimlet.Password",
        SECRET_SCHEMA_NONE,
        {
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SecretSchemaAttributeType(0)},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &passwordSchema;
}

const QString kDomain = QStringLiteral("SecretServiceErrorDomain");

// No session bus, no secret service on it, or no way to start one.
bool meansNoService(const GError* error) {
    return error &&
           (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR || error->domain == G_SPAWN_ERROR);
}

Error toError(const GError* error, const QString& what) {
    return Error(kDomain, error ? error->code : 0,
                 QStringLiteral("%1: %2").arg(what, error ? QString::fromUtf8(error->message)
                                                          : QStringLiteral("unknown error")));
}

} // namespace

LibsecretSecretStore::LibsecretSecretStore() = default;
LibsecretSecretStore::~LibsecretSecretStore() = default;

bool LibsecretSecretStore::isServiceAvailable() const {
    QMutexLocker lock(&m_mutex);
    return m_serviceAvailable;
}

void LibsecretSecretStore::serviceMissing(const QString& reason) {
    if (!m_serviceAvailable)
        return;
    m_serviceAvailable = false;
    // Said once; the reason never holds a password.
    qWarning("No secret service (%s): passwords are kept in memory for this session only.",
             qPrintable(reason));
}

std::optional<QString> LibsecretSecretStore::password(const QString& account, const QString& service,
                                                      Error* error) {
    QMutexLocker lock(&m_mutex);
    const auto it = m_memory.constFind(Key(account, service));
    if (it != m_memory.cend())
        return *it;
    if (!m_serviceAvailable)
        return std::nullopt;
    GError* gerror = nullptr;
    gchar* secret =
        secret_password_lookup_sync(schema(), nullptr, &gerror, "account", account.toUtf8().constData(),
                                    "service", service.toUtf8().constData(), nullptr);
    if (gerror) {
        if (meansNoService(gerror))
            serviceMissing(QString::fromUtf8(gerror->message));
        else if (error)
            *error = toError(gerror, QStringLiteral("looking up a password"));
        g_error_free(gerror);
        return std::nullopt;
    }
    if (!secret)
        return std::nullopt;
    const QString result = QString::fromUtf8(secret);
    secret_password_free(secret);
    return result;
}

bool LibsecretSecretStore::setPassword(const QString& account, const QString& service,
                                       const QString& password, Error* error) {
    QMutexLocker lock(&m_mutex);
    if (m_serviceAvailable) {
        GError* gerror = nullptr;
        const QByteArray label = QStringLiteral("Brimlet: %1 at %2").arg(account, service).toUtf8();
        const bool stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(),
                                                       password.toUtf8().constData(), nullptr, &gerror,
                                                       "account", account.toUtf8().constData(), "service",
                                                       service.toUtf8().constData(), nullptr);
        if (stored && !gerror) {
            m_memory.remove(Key(account, service));
            return true;
        }
        const bool noService = meansNoService(gerror);
        if (noService)
            serviceMissing(gerror ? QString::fromUtf8(gerror->message) : QString());
        else if (error)
            *error = toError(gerror, QStringLiteral("storing a password"));
        if (gerror)
            g_error_free(gerror);
        if (!noService)
            return false;
    }
    m_memory.insert(Key(account, service), password);
    return true;
}

bool LibsecretSecretStore::deletePassword(const QString& account, const QString& service, Error* error) {
    QMutexLocker lock(&m_mutex);
    m_memory.remove(Key(account, service));
    if (!m_serviceAvailable)
        return true;
    GError* gerror = nullptr;
    secret_password_clear_sync(schema(), nullptr, &gerror, "account", account.toUtf8().constData(), "service",
                               service.toUtf8().constData(), nullptr);
    if (!gerror)
        return true;
    const bool noService = meansNoService(gerror);
    if (noService)
        serviceMissing(QString::fromUtf8(gerror->message));
    else if (error)
        *error = toError(gerror, QStringLiteral("deleting a password"));
    g_error_free(gerror);
    return noService;
}
