#include "UserDefaults.h"

#include "PropertyList.h"
#include "StandardFolders.h"

#include <QDir>
#include <QMutexLocker>
#include <QSettings>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

UserDefaults& UserDefaults::standardUserDefaults() {
    static UserDefaults* defaults = new UserDefaults;
    return *defaults;
}

UserDefaults::UserDefaults() {
    reopen();
}
UserDefaults::~UserDefaults() = default;

QString UserDefaults::filePath() const {
    return StandardFolders::configFolder() + QStringLiteral("/Brimlet.conf");
}

namespace {
// How long values set with setObjectSoon() gather before they are written.
constexpr int kWriteDelayMs = 1000;
} // namespace

void UserDefaults::reopen() {
    QMutexLocker writing(&m_writeMutex);
    QMutexLocker lock(&m_mutex);
    if (m_settings) {
        applyWaitingValues();
        m_settings->sync();
    }
    m_waiting.clear();
    QDir().mkpath(StandardFolders::configFolder());
    m_settings = std::make_unique<QSettings>(filePath(), QSettings::IniFormat);
    m_registered.clear();
}

void UserDefaults::registerDefaults(const QVariantMap& defaults) {
    QMutexLocker lock(&m_mutex);
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        m_registered.insert(it.key(), it.value());
}

bool UserDefaults::registerDefaultsFromFile(const QString& path) {
    Error error;
    const QVariant value = PropertyList::readFile(path, &error);
    if (value.typeId() != QMetaType::QVariantMap)
        return false;
    registerDefaults(value.toMap());
    return true;
}

QVariantMap UserDefaults::registeredDefaults() const {
    QMutexLocker lock(&m_mutex);
    return m_registered;
}

QVariant UserDefaults::objectForKey(const QString& key) const {
    QMutexLocker lock(&m_mutex);
    const auto waiting = m_waiting.constFind(key);
    if (waiting != m_waiting.cend())
        return waiting->isValid() ? *waiting : m_registered.value(key);
    const QVariant own = m_settings->value(key);
    if (own.isValid())
        return own;
    return m_registered.value(key);
}

bool UserDefaults::hasUserValue(const QString& key) const {
    QMutexLocker lock(&m_mutex);
    const auto waiting = m_waiting.constFind(key);
    if (waiting != m_waiting.cend())
        return waiting->isValid();
    return m_settings->contains(key);
}

bool UserDefaults::boolForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        return s == QLatin1String("true") || s == QLatin1String("yes") || s.toLongLong() != 0;
    }
    return v.toBool();
}

qint64 UserDefaults::integerForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1 : 0;
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    if (ok)
        return n;
    const double d = v.toDouble(&ok);
    return ok ? qint64(d) : 0;
}

double UserDefaults::doubleForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1.0 : 0.0;
    return v.toDouble();
}

QString UserDefaults::stringForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    switch (v.typeId()) {
    case QMetaType::QString:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::Bool:
        return v.toString();
    default:
        return {};
    }
}

QStringList UserDefaults::stringArrayForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    if (v.typeId() != QMetaType::QVariantList && v.typeId() != QMetaType::QStringList)
        return {};
    QStringList out;
    for (const QVariant& item : v.toList()) {
        if (item.typeId() != QMetaType::QString)
            return {};
        out.append(item.toString());
    }
    return out;
}

QVariantList UserDefaults::arrayForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    return (v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList) ? v.toList()
                                                                                           : QVariantList();
}

QVariantMap UserDefaults::dictionaryForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
}

QByteArray UserDefaults::dataForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

QDateTime UserDefaults::dateForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    return v.typeId() == QMetaType::QDateTime ? v.toDateTime() : QDateTime();
}

void UserDefaults::setObject(const QString& key, const QVariant& value) {
    {
        QMutexLocker lock(&m_mutex);
        m_waiting.remove(key);
        if (value.isValid())
            m_settings->setValue(key, value);
        else
            m_settings->remove(key);
    }
    Q_EMIT valueChanged(key);
}

void UserDefaults::removeObject(const QString& key) {
    setObject(key, QVariant());
}

void UserDefaults::setObjectSoon(const QString& key, const QVariant& value) {
    bool schedule = false;
    {
        QMutexLocker lock(&m_mutex);
        m_waiting.insert(key, value);
        schedule = !m_writeScheduled;
        m_writeScheduled = true;
    }
    Q_EMIT valueChanged(key);
    if (!schedule)
        return;
    // The timer runs on this object's thread; the writing on a pool thread.
    QMetaObject::invokeMethod(
        this,
        [this] {
            QTimer::singleShot(kWriteDelayMs, this, [this] {
                QThreadPool::globalInstance()->start([this] { writeWaitingValues(); });
            });
        },
        Qt::QueuedConnection);
}

void UserDefaults::applyWaitingValues() {
    for (auto it = m_waiting.cbegin(); it != m_waiting.cend(); ++it) {
        if (it->isValid())
            m_settings->setValue(it.key(), *it);
        else
            m_settings->remove(it.key());
    }
}

void UserDefaults::writeWaitingValues() {
    QMutexLocker writing(&m_writeMutex);
    QHash<QString, QVariant> batch;
    QString path;
    {
        QMutexLocker lock(&m_mutex);
        m_writeScheduled = false;
        batch = m_waiting;
        path = filePath();
    }
    if (batch.isEmpty())
        return;
    {
        // A settings object of this thread's own, on the same file: the values reach the file
        // without the main thread's object, whose own writing would then run on the main thread.
        QSettings file(path, QSettings::IniFormat);
        {
            QMutexLocker lock(&m_mutex);
            for (auto it = batch.cbegin(); it != batch.cend(); ++it) {
                // A value set since (or set with setObject meanwhile) is not overwritten.
                const auto now = m_waiting.constFind(it.key());
                if (now == m_waiting.cend() || *now != *it)
                    continue;
                if (it->isValid())
                    file.setValue(it.key(), *it);
                else
                    file.remove(it.key());
            }
        }
        file.sync();
    }
    QMutexLocker lock(&m_mutex);
    for (auto it = batch.cbegin(); it != batch.cend(); ++it) {
        const auto now = m_waiting.constFind(it.key());
        if (now != m_waiting.cend() && *now == *it)
            m_waiting.erase(now);
    }
}

void UserDefaults::synchronize() {
    QMutexLocker writing(&m_writeMutex);
    QMutexLocker lock(&m_mutex);
    applyWaitingValues();
    m_waiting.clear();
    m_settings->sync();
}
