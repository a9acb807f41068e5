/*
 * Carries a signal out of its handler and into the event loop through a socket pair. The handler
 * writes one byte to end 0; the notifier watching end 1 then wakes the loop, where calling quit is
 * allowed.
 */
#include "BRTerminationSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int g_signalSockets[2] = {-1, -1};
}

BRTerminationSignals::BRTerminationSignals(QObject* parent) : QObject(parent) {
    // Without the pair no handler is installed, so both signals keep the disposition they had.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalSockets) != 0)
        return;
    m_notifier = new QSocketNotifier(g_signalSockets[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [] {
        char byte;
        if (::read(g_signalSockets[1], &byte, 1) > 0)
            QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = &BRTerminationSignals::handle;
    sigemptyset(&action.sa_mask);
    // System calls that the signal interrupts are resumed where possible instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

BRTerminationSignals::~BRTerminationSignals() {
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
}

void BRTerminationSignals::handle(int) {
    // Only async-signal-safe work here: wake the event loop.
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_signalSockets[0], &byte, 1);
}
