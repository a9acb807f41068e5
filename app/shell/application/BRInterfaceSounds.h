#pragma once

#include <QObject>

// Plays the interface sounds (resources ":/sounds/<name>.wav"); each sound lives until it has
// played, and several may play at once. A missing or unplayable sound plays nothing.
class BRInterfaceSounds : public QObject {
    Q_OBJECT
public:
    explicit BRInterfaceSounds(QObject* parent = nullptr);

    // Makes this the player behind PlayUISound.
    void install();
    void play(const QString& name);
    int playingCount() const;
};
