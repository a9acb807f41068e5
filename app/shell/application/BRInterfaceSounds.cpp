/*
 * Plays each named sound on a child QSoundEffect of its own, which deletes itself when it stops or
 * fails to load, so counting the direct children tells how many are still alive.
 */
#include "BRInterfaceSounds.h"

#include "BRApplication.h"
#include "BrResources.h"

#include <QFile>
#include <QSoundEffect>
#include <QUrl>

BRInterfaceSounds::BRInterfaceSounds(QObject* parent) : QObject(parent) {}

void BRInterfaceSounds::install() {
    BRApplication::sharedApplication()->setSoundPlayer([this](const QString& name) { play(name); });
}

void BRInterfaceSounds::play(const QString& name) {
    const QString path = BrResources::soundPath(name);
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || !QFile::exists(path))
        return;
    auto* effect = new QSoundEffect(this);
    connect(effect, &QSoundEffect::playingChanged, effect, [effect] {
        if (!effect->isPlaying())
            effect->deleteLater();
    });
    connect(effect, &QSoundEffect::statusChanged, effect, [effect] {
        if (effect->status() == QSoundEffect::Error)
            effect->deleteLater();
    });
    // Set only after both connections, so that an error met while loading still reaches the
    // handler that frees the effect.
    effect->setSource(QUrl(QStringLiteral("qrc") + path));
    effect->play();
}

int BRInterfaceSounds::playingCount() const {
    return int(findChildren<QSoundEffect*>(QString(), Qt::FindDirectChildrenOnly).size());
}
