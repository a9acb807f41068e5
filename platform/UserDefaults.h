#pragma once

#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// The user's settings: values the user (or the program) set, over registered defaults that are
// never written back. Stored in ~/.config/Brimlet/Brimlet.conf ($XDG_CONFIG_HOME), written whole
// or not at all: a save that fails (a full disk) keeps the file as it was and the values in
// memory, and the next save tries again. A change is saved at the next turn of the event loop of
// the thread that made the settings, or at once by synchronize().
// Safe to read and write from any thread; valueChanged is emitted on the thread that changed it.
class UserDefaults : public QObject {
    Q_OBJECT
public:
    static UserDefaults& standardUserDefaults();

    // Registered values answer when the user has no value of their own. Registering again
    // adds to (and replaces keys of) the earlier registration.
    void registerDefaults(const QVariantMap& defaults);
    // Registers the dictionary of a property-list file or resource (":/Defaults.plist").
    bool registerDefaultsFromFile(const QString& path);
    QVariantMap registeredDefaults() const;

    QVariant objectForKey(const QString& key) const;
    // True when the user's own settings hold the key (registered values do not count).
    bool hasUserValue(const QString& key) const;

    bool boolForKey(const QString& key) const;
    qint64 integerForKey(const QString& key) const;
    double doubleForKey(const QString& key) const;
    QString stringForKey(const QString& key) const;
    QStringList stringArrayForKey(const QString& key) const;
    QVariantList arrayForKey(const QString& key) const;
    QVariantMap dictionaryForKey(const QString& key) const;
    QByteArray dataForKey(const QString& key) const;
    QDateTime dateForKey(const QString& key) const;

    void setObject(const QString& key, const QVariant& value); // a null QVariant removes
    // As setObject(), for a value that must reach the file but not at once: readers see it at
    // once, and a worker thread writes it (with every other value set this way meanwhile) about a
    // second later, so that the caller never waits for the disk. synchronize() and reopen() write
    // what is still waiting.
    void setObjectSoon(const QString& key, const QVariant& value);
    void setBool(const QString& key, bool value) { setObject(key, value); }
    void setInteger(const QString& key, qint64 value) { setObject(key, value); }
    void setDouble(const QString& key, double value) { setObject(key, value); }
    void setString(const QString& key, const QString& value) { setObject(key, value); }
    void removeObject(const QString& key);

    // Writes the values changed since the last save; false when the file could not be written.
    bool synchronize();

    // Reopens the settings file from the current environment (tests move HOME/XDG folders).
    void reopen();
    QString filePath() const;

Q_SIGNALS:
    void valueChanged(const QString& key);

private:
    UserDefaults();
    ~UserDefaults() override;

    void changed();

    mutable QMutex m_mutex;
    QMutex m_writeMutex; // one save at a time, so that a later state never lands under an earlier
    QString m_filePath;
    QVariantMap m_values;
    QVariantMap m_registered;
    quint64 m_changes = 0; // counts every change, so that a save knows whether it saved the last
    quint64 m_savedChanges = 0;
    bool m_saveScheduled = false;
    bool m_laterSaveScheduled = false; // a save of setObjectSoon()'s values waits on its timer
};
