// The activity pane of the main window's source list when thousands of files are opened at once:
// every import lists an activity. Measures on the main thread, with the pane shown:
//   - adding 2,000 activities, one at a time, as the importers do (and 20,000 for the growth);
//   - ending them oldest first, as imports that finish in order do.
// Usage: bench_activities
#include "BRActivityManager.h"
#include "BRActivitySplitView.h"
#include "BRActivityViewController.h"
#include "BenchLibrary.h"

#include <QApplication>
#include <QElapsedTimer>

namespace {

void measure(int count) {
    BRActivityManager manager;
    BRActivitySplitView splitView;
    splitView.addWidget(new QWidget);
    splitView.resize(240, 700);
    BRActivityViewController controller(&manager);
    controller.setActivitySplitView(&splitView);
    controller.view();
    splitView.show();
    QCoreApplication::processEvents();

    QList<BRActivityPtr> activities;
    activities.reserve(count);
    for (int i = 0; i < count; ++i) {
        auto activity = std::make_shared<BRActivity>();
        activity->setTitle(QStringLiteral("Importing episode-%1.mp3…").arg(i));
        activity->setProgress(-1);
        activities << activity;
    }
    QElapsedTimer timer;
    timer.start();
    for (const BRActivityPtr& activity : std::as_const(activities))
        manager.addActivity(activity);
    QCoreApplication::processEvents();
    benchLine(QStringLiteral("%1 activities added one by one: %2 ms (resident %3 MB)")
                  .arg(count)
                  .arg(benchMilliseconds(timer), 0, 'f', 1)
                  .arg(benchResidentMegabytes(), 0, 'f', 0));
    timer.restart();
    for (const BRActivityPtr& activity : std::as_const(activities))
        manager.removeActivity(activity);
    QCoreApplication::processEvents();
    benchLine(QStringLiteral("%1 activities ended oldest first: %2 ms")
                  .arg(count)
                  .arg(benchMilliseconds(timer), 0, 'f', 1));
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Brimlet"));
    measure(2000);
    measure(20000);
    return 0;
}
