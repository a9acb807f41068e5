/*
 * Keeps the user's values in memory above a layer of registered defaults, and saves only the
 * user's values to the settings file. The typed getters read through objectForKey(), which prefers
 * a user value. The setters change the map under m_mutex, raise m_changes and schedule
 * synchronize(), either for the next turn of the event loop or after a delay on a pool thread. A
 * save is due while m_changes differs from m_savedChanges. Where both locks are held, m_writeMutex
 * is taken before m_mutex; the opposite order could deadlock.
 */
#include "UserDefaults.h"

#include "AtomicFile.h"
#include "PropertyList.h"
#include "SettingsFile.h"
#include "StandardFolders.h"

#include <QDir>
#include <QMutexLocker>
#include <QThreadPool>
#include <QTimer>

UserDefaults& UserDefaults::standardUserDefaults() {
    // Never deleted, so it can still be used while other static objects are destroyed. Its
    // destructor saves nothing, so values still waiting at exit need a call of synchronize().
    static UserDefaults* defaults = new UserDefaults;
    return *defaults;
}

UserDefaults::UserDefaults() {
    reopen();
}
UserDefaults::~UserDefaults() = default;

QString UserDefaults::filePath() const {
    QMutexLocker lock(&m_mutex);
    return m_filePath;
}

namespace {
// How long values set with setObjectSoon() gather before they are written.
constexpr int kWriteDelayMs = 1000;
} // namespace

void UserDefaults::reopen() {
    // Unsaved values go to the old path first, since the map is replaced below. In the constructor
    // the path is still empty and this returns at once.
    synchronize();
    const QString folder = StandardFolders::configFolder();
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/Brimlet.conf");
    QVariantMap values = SettingsFile::read(path);
    QMutexLocker lock(&m_mutex);
    m_filePath = path;
    m_values = std::move(values);
    // The registered defaults are dropped as well, so they must be registered again after a
    // reopen. No valueChanged is sent for the values replaced here.
    m_registered.clear();
    // The map now mirrors the file, so it counts as saved.
    m_savedChanges = m_changes;
}

void UserDefaults::registerDefaults(const QVariantMap& defaults) {
    QMutexLocker lock(&m_mutex);
    // Registering adds to what is there; for a key registered before, the later value wins.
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
    const QVariant own = m_values.value(key);
    // An invalid value counts as unset here and gives way to the default, whereas hasUserValue()
    // asks only whether the key is present.
    if (own.isValid())
        return own;
    return m_registered.value(key);
}

bool UserDefaults::hasUserValue(const QString& key) const {
    QMutexLocker lock(&m_mutex);
    return m_values.contains(key);
}

bool UserDefaults::boolForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        // A bool read back from the INI file arrives as text, hence the words. Other text counts
        // as true only if it is a whole number other than zero: "2" is true, "no" and "0.5" are
        // false.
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
    // Text with a fraction fails as a whole number and is cut towards zero here: "3.7" gives 3.
    // Text that is no number gives 0.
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
    // Only text and simple numbers are converted; a list, date or byte array gives an empty
    // string.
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
    // The settings file writes a list of one string as the string alone (as QSettings does), so
    // that is how such a list comes back after a restart.
    if (v.typeId() == QMetaType::QString)
        return {v.toString()};
    if (v.typeId() != QMetaType::QVariantList && v.typeId() != QMetaType::QStringList)
        return {};
    QStringList out;
    for (const QVariant& item : v.toList()) {
        // One item that is not a string empties the whole result, so callers do not get a partly
        // filled list.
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
    // A user value of another type gives an empty map. The registered default is not tried then,
    // as objectForKey() has already made its choice; the array, data and date getters behave
    // alike.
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
        // An invalid value removes the user's entry, which lets the registered default show
        // through again.
        if (value.isValid())
            m_values.insert(key, value);
        else
            m_values.remove(key);
        changed();
    }
    // Sent after the lock is released, because a directly connected receiver may call a getter
    // that takes it. It is sent even when the new value equals the old one.
    Q_EMIT valueChanged(key);
}

void UserDefaults::removeObject(const QString& key) {
    setObject(key, QVariant());
}

// With the lock held.
void UserDefaults::changed() {
    ++m_changes;
    if (m_saveScheduled)
        return;
    m_saveScheduled = true;
    // The queued call runs once control is back in this object's event loop, so a burst of
    // setObject() calls shares one save. synchronize() clears the flag.
    QMetaObject::invokeMethod(
        this, [this] { synchronize(); }, Qt::QueuedConnection);
}

void UserDefaults::setObjectSoon(const QString& key, const QVariant& value) {
    bool schedule = false;
    {
        QMutexLocker lock(&m_mutex);
        if (value.isValid())
            m_values.insert(key, value);
        else
            m_values.remove(key);
        ++m_changes;
        // The first call starts the delay and later ones join it without extending it, so steady
        // changes cannot put off the save for ever.
        schedule = !m_laterSaveScheduled;
        m_laterSaveScheduled = true;
    }
    Q_EMIT valueChanged(key);
    if (!schedule)
        return;
    // The timer runs on this object's thread; the writing on a pool thread.
    QMetaObject::invokeMethod(
        this,
        [this] {
            QTimer::singleShot(kWriteDelayMs, this, [this] {
                {
                    QMutexLocker lock(&m_mutex);
                    // Cleared before the save starts, so a value set during the write starts a new
                    // delay and is not left behind.
                    m_laterSaveScheduled = false;
                }
                QThreadPool::globalInstance()->start([this] { synchronize(); });
            });
        },
        Qt::QueuedConnection);
}

bool UserDefaults::synchronize() {
    // Held for the whole save: otherwise a slower, older write could finish after a newer one and
    // bring back old values.
    QMutexLocker writing(&m_writeMutex);
    QString path;
    QByteArray text;
    quint64 changes = 0;
    {
        QMutexLocker lock(&m_mutex);
        // Cleared under the same lock as the snapshot, so a setObject() after it schedules another
        // save.
        m_saveScheduled = false;
        if (m_changes == m_savedChanges || m_filePath.isEmpty())
            return true;
        path = m_filePath;
        text = SettingsFile::text(m_values);
        changes = m_changes;
    }
    // Written outside the lock: readers on other threads do not wait for the disk.
    if (!AtomicFile::write(path, text))
        return false; // the values stay unsaved, and the next save tries again
    QMutexLocker lock(&m_mutex);
    // A reopen() during the write may have changed the path, and the count would then belong to
    // the old file. The count from the snapshot is stored, not the current one: with 7 written and
    // 8 reached meanwhile, the next save still finds a difference.
    if (path == m_filePath)
        m_savedChanges = changes;
    return true;
}
