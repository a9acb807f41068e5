#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM and SIGINT (a logout, a kill, Ctrl-C) into a normal quit of the event loop, so
// the shut-down steps run and the end is not taken for a crash at the next launch.
class BRTerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit BRTerminationSignals(QObject* parent = nullptr);
    ~BRTerminationSignals() override;

private:
    static void handle(int signal);
    QSocketNotifier* m_notifier = nullptr;
};
