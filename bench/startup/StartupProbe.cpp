// Loaded into the real program (LD_PRELOAD) by bench_startup: watches the main thread from the
// moment the application object exists and prints, on standard error, when the first window was
// painted, when the program settled, the longest main-thread stall after the first paint and the
// CPU time it took; then ends the program. Settled: the end of the last tenth of a second in which
// the main thread ran more than 10 ms or the whole process more than 25 ms, once nothing of the
// kind has happened for BRIMLET_PROBE_QUIET_MS (default 5,000) and at least
// BRIMLET_PROBE_MIN_MS (default 4,000) after the start (the launch refreshes its feeds after 2 s).
// BRIMLET_PROBE_STALLS=1 prints every stall over 30 ms as it ends.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {

qint64 nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Nanoseconds of CPU the calling thread, or the whole process, has used.
qint64 cpuNs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

const qint64 gLoaded = nowNs();

qint64 envMs(const char* name, qint64 fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::atoll(value) : fallback;
}

class Probe : public QObject {
public:
    Probe() {
        m_quietNs = envMs("BRIMLET_PROBE_QUIET_MS", 5000) * 1000000;
        m_minNs = envMs("BRIMLET_PROBE_MIN_MS", 4000) * 1000000;
        m_traceStalls = envMs("BRIMLET_PROBE_STALLS", 0) != 0;
        m_last = nowNs();
        m_tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_tick, &QTimer::timeout, this, [this] { tick(); });
        m_tick.start(5);
        m_windowStart = m_last;
        m_windowThread = cpuNs(CLOCK_THREAD_CPUTIME_ID);
        m_windowProcess = cpuNs(CLOCK_PROCESS_CPUTIME_ID);
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (m_firstPaint == 0 && event->type() == QEvent::Paint && object->isWidgetType() &&
            static_cast<QWidget*>(object)->window()->isVisible()) {
            m_firstPaint = nowNs();
            m_threadAtPaint = cpuNs(CLOCK_THREAD_CPUTIME_ID);
            m_processAtPaint = cpuNs(CLOCK_PROCESS_CPUTIME_ID);
        }
        return false;
    }

private:
    void tick() {
        const qint64 now = nowNs();
        const qint64 gap = now - m_last - 5000000;
        if (m_traceStalls && gap > 30000000)
            std::fprintf(stderr, "probe: stall of %.0f ms ending at %.0f ms\n", double(gap) / 1e6,
                         double(now - gLoaded) / 1e6);
        if (m_firstPaint != 0 && m_last >= m_firstPaint)
            m_longestAfterPaint = std::max(m_longestAfterPaint, gap);
        else
            m_longestBeforePaint = std::max(m_longestBeforePaint, gap);
        m_last = now;
        if (now - m_windowStart < 100000000)
            return;
        // One window of at least 0.1 s: was anything busy in it?
        const qint64 thread = cpuNs(CLOCK_THREAD_CPUTIME_ID);
        const qint64 process = cpuNs(CLOCK_PROCESS_CPUTIME_ID);
        const qint64 span = now - m_windowStart;
        if (thread - m_windowThread > span / 10 || process - m_windowProcess > span / 4)
            m_settled = now;
        m_windowStart = now;
        m_windowThread = thread;
        m_windowProcess = process;
        if (m_firstPaint != 0 && now - gLoaded >= m_minNs &&
            now - std::max(m_settled, m_firstPaint) >= m_quietNs)
            report();
    }

    void report() {
        const auto ms = [](qint64 ns) { return double(ns) / 1e6; };
        const qint64 settled = std::max(m_settled, m_firstPaint);
        std::fprintf(stderr,
                     "probe: first paint %.0f ms; settled %.0f ms (%.0f ms after the first paint); longest "
                     "main-thread stall after the first paint %.0f ms (before it %.0f ms); CPU after the "
                     "first paint: main thread %.0f ms, process %.0f ms\n",
                     ms(m_firstPaint - gLoaded), ms(settled - gLoaded), ms(settled - m_firstPaint),
                     ms(std::max<qint64>(0, m_longestAfterPaint)),
                     ms(std::max<qint64>(0, m_longestBeforePaint)),
                     ms(cpuNs(CLOCK_THREAD_CPUTIME_ID) - m_threadAtPaint),
                     ms(cpuNs(CLOCK_PROCESS_CPUTIME_ID) - m_processAtPaint));
        std::fflush(stderr);
        // The probe measured what it came for; the program's own shut-down is not measured.
        std::_Exit(0);
    }

    QTimer m_tick;
    bool m_traceStalls = false;
    qint64 m_quietNs = 0;
    qint64 m_minNs = 0;
    qint64 m_last = 0;
    qint64 m_firstPaint = 0;
    qint64 m_threadAtPaint = 0;
    qint64 m_processAtPaint = 0;
    qint64 m_longestAfterPaint = 0;
    qint64 m_longestBeforePaint = 0;
    qint64 m_settled = 0;
    qint64 m_windowStart = 0;
    qint64 m_windowThread = 0;
    qint64 m_windowProcess = 0;
};

void startProbe() {
    // The application object is being made; the probe starts with its event loop.
    QTimer::singleShot(0, [] { new Probe; });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startProbe)
