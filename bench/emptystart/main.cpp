// The program (the one built beside this benchmark, or the one named as the argument, to compare
// builds) started on an empty profile, five times, each on a fresh home, in the environment
// this benchmark is given (a display, or QT_QPA_PLATFORM=offscreen): the time until it settles
// (the first moment after which its processes use less than 2% of a core for a second), the
// memory over all its processes then (proportional and resident set sizes), and how many processes
// it runs, web engine helpers among them. Prints one line per figure, the median of the runs.
#include "TempHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr int kRuns = 5;
constexpr qint64 kSampleMs = 50;
constexpr qint64 kQuietWindowMs = 1000;
constexpr double kQuietShare = 0.02;
constexpr qint64 kGiveUpMs = 30000;

void line(const QString& text) {
    std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
}

struct ProcessInfo {
    qint64 parent = 0;
    QByteArray name;
    qint64 cpuTicks = 0;
};

QHash<qint64, ProcessInfo> allProcesses() {
    QHash<qint64, ProcessInfo> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const qsizetype open = text.indexOf('('), close = text.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        // After the name: state, parent, ... utime is the 12th field after it, stime the 13th.
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        if (fields.size() < 13)
            continue;
        ProcessInfo info;
        info.name = text.mid(open + 1, close - open - 1);
        info.parent = fields.at(1).toLongLong();
        info.cpuTicks = fields.at(11).toLongLong() + fields.at(12).toLongLong();
        found.insert(pid, info);
    }
    return found;
}

// The process and all its descendants.
QList<qint64> tree(qint64 root, const QHash<qint64, ProcessInfo>& processes) {
    QList<qint64> members{root};
    for (qsizetype i = 0; i < members.size(); ++i)
        for (auto it = processes.cbegin(); it != processes.cend(); ++it)
            if (it->parent == members.at(i) && !members.contains(it.key()))
                members << it.key();
    return members;
}

qint64 treeCpuMs(qint64 root) {
    const QHash<qint64, ProcessInfo> processes = allProcesses();
    qint64 ticks = 0;
    for (qint64 pid : tree(root, processes))
        ticks += processes.value(pid).cpuTicks;
    return ticks * 1000 / sysconf(_SC_CLK_TCK);
}

// A "Name:   1234 kB" line of the file, in kB; 0 without one.
qint64 kilobytes(const QString& path, const QByteArray& name) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& text : file.readAll().split('\n'))
        if (text.startsWith(name + ':'))
            return text.mid(name.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

struct Run {
    double settledSeconds = 0;
    double pssMB = 0;
    double rssMB = 0;
    int processes = 0;
    int webEngineProcesses = 0;
};

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

bool runOnce(const QString& path, Run& run) {
    QTemporaryDir home;
    TempHome::pointEnvironmentAt(home.path());
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    program.start(path, {});
    if (!program.waitForStarted())
        return false;
    const qint64 pid = program.processId();

    // CPU time of the tree, sampled; settled at the first sample after which a whole quiet
    // window follows.
    QList<QPair<qint64, qint64>> samples; // (ms since start, cpu ms)
    qint64 settledAt = -1;
    while (clock.elapsed() < kGiveUpMs && program.state() == QProcess::Running) {
        samples.append({clock.elapsed(), treeCpuMs(pid)});
        for (qsizetype i = 0; settledAt < 0 && i < samples.size(); ++i) {
            const QPair<qint64, qint64>& start = samples.at(i);
            if (samples.last().first - start.first < kQuietWindowMs)
                break;
            qsizetype end = i;
            while (end + 1 < samples.size() && samples.at(end + 1).first - start.first <= kQuietWindowMs)
                ++end;
            const qint64 used = samples.at(end).second - start.second;
            if (double(used) <= kQuietShare * double(samples.at(end).first - start.first))
                settledAt = start.first;
        }
        if (settledAt >= 0)
            break;
        QThread::msleep(kSampleMs);
    }
    if (settledAt < 0) {
        program.kill();
        program.waitForFinished();
        return false;
    }
    const QHash<qint64, ProcessInfo> processes = allProcesses();
    const QList<qint64> members = tree(pid, processes);
    qint64 pss = 0, rss = 0;
    for (qint64 member : members) {
        pss += kilobytes(QStringLiteral("/proc/%1/smaps_rollup").arg(member), "Pss");
        rss += kilobytes(QStringLiteral("/proc/%1/status").arg(member), "VmRSS");
        if (processes.value(member).name.startsWith("QtWebEngine"))
            ++run.webEngineProcesses;
    }
    run.settledSeconds = double(settledAt) / 1000.0;
    run.pssMB = double(pss) / 1024.0;
    run.rssMB = double(rss) / 1024.0;
    run.processes = int(members.size());
    program.terminate();
    if (!program.waitForFinished(30000)) {
        program.kill();
        program.waitForFinished();
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QString path = arguments.size() > 1 ? arguments.at(1) : QStringLiteral(BRIMLET_PROGRAM);
    QList<double> settled, pss, rss, processes, helpers;
    for (int i = 0; i < kRuns; ++i) {
        Run run;
        if (!runOnce(path, run)) {
            line(QStringLiteral("run %1: the program did not settle within %2 s")
                     .arg(i + 1)
                     .arg(kGiveUpMs / 1000));
            return 1;
        }
        settled << run.settledSeconds;
        pss << run.pssMB;
        rss << run.rssMB;
        processes << run.processes;
        helpers << run.webEngineProcesses;
    }
    line(QStringLiteral("empty profile: settled after %1 s").arg(median(settled), 0, 'f', 2));
    line(QStringLiteral("empty profile: memory over all processes %1 MB proportional, %2 MB resident")
             .arg(median(pss), 0, 'f', 0)
             .arg(median(rss), 0, 'f', 0));
    line(QStringLiteral("empty profile: %1 processes, %2 of them web engine helpers")
             .arg(median(processes))
             .arg(median(helpers)));
    return 0;
}
