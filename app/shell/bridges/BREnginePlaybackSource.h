#pragma once

#include "BRWindowPlaybackSource.h"

#include <QPointer>

class PlayerView;

// The main window's view of the shared playback engine: readiness, pausing, moving video, and
// the view that shows the engine's picture.
class BREnginePlaybackSource : public BRWindowPlaybackSource {
    Q_OBJECT
public:
    explicit BREnginePlaybackSource(QObject* parent = nullptr);
    ~BREnginePlaybackSource() override;

    bool isReady() const override;
    bool isPaused() const override;
    bool hasMovingVideo() const override;
    QWidget* playerView() override;
    void pause() override;

private:
    void updatePlayer();
    QPointer<PlayerView> m_view;
};
