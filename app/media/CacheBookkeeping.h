#pragma once

#include <QObject>

class QTimer;

// When the download queue and the file index reach their files: at most once a second, and when
// the program quits. Each write waits for the disk, and one refresh queues and finishes hundreds of
// downloads. The writing itself is the owner's, asked for by the signals. Main thread.
class CacheBookkeeping : public QObject {
    Q_OBJECT
public:
    static constexpr int kSaveDelayMs = 1000;

    explicit CacheBookkeeping(QObject* parent = nullptr);

    void queueChanged();
    void indexChanged();
    // Asks at once for what waits.
    void writeNow();

Q_SIGNALS:
    void queueDue();
    void indexDue();

private:
    void schedule();

    QTimer* m_timer = nullptr;
    bool m_queueUnsaved = false;
    bool m_indexUnsaved = false;
};
