#include "BROPMLFileImport.h"

#include "AlertPresenter.h"
#include "BRActivityManager.h"
#include "BRSubscriptionsViewController.h"
#include "FormattedText.h"
#include "Localization.h"
#include "MainThread.h"
#include "ShellLogging.h"
#include "SubscriptionManager.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QUrl>

#include <memory>

void BROPMLFileImport::reportFeedsNotAdded(int count) {
    Alert alert;
    if (count == 1) {
        alert.messageText = ls(QStringLiteral("1 feed of the list could not be added."));
    } else {
        const QString format = QStringLiteral("%ld feeds of the list could not be added.");
        alert.messageText = FormattedText::format(format, ls(format), {qint64(count)});
    }
    alert.informativeText = ls(QStringLiteral("The log names each address and why it could not be added."));
    AlertPresenter::standard().present(alert, QApplication::activeWindow());
}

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
            SubscriptionManager::sharedSubscriptionManager()->importOPMLData(
                data, [activity, completion](int notAdded) {
                    BRActivityManager::sharedManager()->removeActivity(activity);
                    if (notAdded > 0)
                        reportFeedsNotAdded(notAdded);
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
