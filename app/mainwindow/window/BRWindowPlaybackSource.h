#pragma once

#include <QObject>

class QWidget;

// What the main window follows of the playback engine to show moving video in place of its
// panes. The engine's adapter implements it; without one the window never shows video.
class BRWindowPlaybackSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isReady() const = 0;
    virtual bool isPaused() const = 0;
    virtual bool hasMovingVideo() const = 0;
    // The engine's video view, placed into the video area while video shows.
    virtual QWidget* playerView() = 0;
    virtual void pause() = 0;

Q_SIGNALS:
    void pausedChanged();
    void readyChanged();
    void movingVideoChanged();
};
