#include "BROPMLFileImport.h"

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
        runOnMain([fileURL, data, readError, activity, completion] {
            // An unreadable file goes on as an empty document: the subscription manager logs the
            // parse error and ends the import like any other.
            if (!readError.isEmpty())
                qCWarning(lcShell).noquote()
                    << QStringLiteral("opml import can not read %1: %2").arg(fileURL, readError);
            SubscriptionManager::sharedSubscriptionManager()->importOPMLData(data, [activity, completion] {
                BRActivityManager::sharedManager()->removeActivity(activity);
                if (completion)
                    completion();
            });
        });
    });
}

void BROPMLFileImport::connectSubscriptionsPane(BRSubscriptionsViewController* pane) {
    if (pane)
        pane->setOPMLImportHandler([](const QString& fileURL) { importOPMLFileAtURL(fileURL); });
}
