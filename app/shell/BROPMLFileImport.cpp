/*
 * Imports subscription and bookmark files without blocking the main thread. A pool thread reads
 * the whole file, then the bytes and any read error go to the main thread, where the subscription
 * manager or the bookmark importer takes over. A non-empty error text is what marks a failed read.
 */
#include "BROPMLFileImport.h"

#include "Podmarks.h"

#include "BRActivityManager.h"
#include "BRSubscriptionsViewController.h"
#include "MainThread.h"
#include "ShellLogging.h"
#include "SubscriptionManager.h"

#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QUrl>

#include <memory>

void BROPMLFileImport::importOPMLFileAtURL(const QString& fileURL, std::function<void()> completion,
                                           const QString& activityTitle) {
    const QUrl url(fileURL);
    const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
    auto activity = std::make_shared<BRActivity>();
    // The title's %1 becomes the file name, here "a.opml". Without a local path the name is taken
    // from the URL text.
    activity->setTitle(activityTitle.arg(QFileInfo(path.isEmpty() ? fileURL : path).fileName()));
    BRActivityManager::sharedManager()->addActivity(activity);

    QThreadPool::globalInstance()->start([fileURL, path, activity, completion = std::move(completion)] {
        QByteArray data;
        QFile file(path);
        const bool read = !path.isEmpty() && file.open(QIODevice::ReadOnly);
        if (read)
            data = file.readAll();
        const QString readError =
            read ? QString() : (path.isEmpty() ? QStringLiteral("not a local file") : file.errorString());
        // The data and the activity are captured by value, as this function has long returned by
        // then.
        runOnMain([fileURL, data, readError, activity, completion] {
            // An unreadable file goes on as an empty document: the subscription manager logs the
            // parse error and ends the import like any other.
            if (!readError.isEmpty())
                qCWarning(lcShell).noquote()
                    << QStringLiteral("opml import can not read %1: %2").arg(fileURL, readError);
            // The activity stays listed until the import reports its end, and completion follows
            // its removal.
            SubscriptionManager::sharedSubscriptionManager()->importOPMLData(data, [activity, completion] {
                BRActivityManager::sharedManager()->removeActivity(activity);
                if (completion)
                    completion();
            });
        });
    });
}

// Unlike the OPML import, a failed read skips the importer. Completion still runs, after the
// import call returns and not from its result handler.
void BROPMLFileImport::importXPFFFileAtPath(const QString& path, std::function<void()> completion) {
    QThreadPool::globalInstance()->start([path, completion = std::move(completion)] {
        QFile file(path);
        const bool read = file.open(QIODevice::ReadOnly);
        const QByteArray data = read ? file.readAll() : QByteArray();
        const QString readError = read ? QString() : file.errorString();
        runOnMain([path, data, readError, completion] {
            if (!readError.isEmpty()) {
                qCWarning(lcShell).noquote() << (QStringLiteral("bookmark import can not read %1: %2")
                                                     .arg(QFileInfo(path).fileName(), readError));
            } else {
                ImportXPFFData(data, [path](const QList<CDBookmark*>&, const Error& error) {
                    if (!error.isNull())
                        qCWarning(lcShell).noquote()
                            << (QStringLiteral("bookmark import of %1 failed: %2")
                                    .arg(QFileInfo(path).fileName(), error.localizedDescription()));
                });
            }
            if (completion)
                completion();
        });
    });
}

void BROPMLFileImport::connectSubscriptionsPane(BRSubscriptionsViewController* pane) {
    // The handler captures nothing, so it does not depend on the pane's lifetime. A null pane is
    // ignored.
    if (pane)
        pane->setOPMLImportHandler([](const QString& fileURL) { importOPMLFileAtURL(fileURL); });
}
