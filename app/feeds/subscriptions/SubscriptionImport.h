#pragma once

#include "BRFeed.h"
#include "OPMLWriter.h"
#include "Url.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

class CDFeed;
class OperationQueue;
class SubscriptionManager;

// The subscription manager's OPML import and export, and the import of single feed URLs.
//
// Imported feeds are fetched on the manager's parser queue and subscribed in the order given,
// saving held back until the import ends. Every import of feeds is remembered on disk, one file
// per import, until its subscriptions are saved (at its end, or later while another import still
// holds saving back); an import cut short (a kill, a crash) is finished when the manager starts
// again. Main thread only; owned by the subscription manager.
class SubscriptionImport : public QObject {
    Q_OBJECT
public:
    SubscriptionImport(SubscriptionManager* manager, OperationQueue* parserQueue);
    ~SubscriptionImport() override;

    // The completion gets the number of the document's feeds that could not be added (each is
    // logged with its address and the reason).
    void importOPMLData(const QByteArray& data, std::function<void(int notAdded)> completion);
    QByteArray opmlData();
    static OPMLWriter::Outline exportDictionaryForFeed(CDFeed* feed);
    void importURL(const Url& url, std::function<void(const QVariant&)> completion);
    void importURLs(const QList<Url>& urls, std::function<void(int notAdded)> completion);
    // Saves a large import's subscriptions so far, in bounded batches.
    void writeImportedFeed();
    // The folder of the import records.
    static QString pendingImportsFolder();
    // Finishes the imports a former run left unfinished.
    void resumePendingImports();
    // Waits until the import records are written and removed (tests).
    void waitForImportRecords();

    bool isImporting() const { return m_runningImports > 0; }

private:
    struct ImportProgress;
    // Subscribes to those of the feeds not subscribed yet. `record` is the file of an import
    // resumed from an earlier run; a new import gets one of its own.
    void importFeedURLs(const QList<Url>& candidates, const QString& record,
                        std::function<void(int notAdded)> completion);
    QString rememberImport(const QList<Url>& urls);
    void forgetImport(const QString& record);
    // Forgets the records of the imports that have ended: their subscriptions have been saved.
    void forgetSavedImports();
    void startImportParsers(const std::shared_ptr<ImportProgress>& progress);
    void finishImportedFeed(const std::shared_ptr<ImportProgress>& progress, qsizetype index,
                            const BRFeedPtr& parsed);

    SubscriptionManager* m_manager;
    OperationQueue* m_parserQueue;
    OperationQueue* m_importRecordQueue; // writes and removes import records, in order
    int m_runningImports = 0;
    // The records of imports that have ended and whose subscriptions are not saved yet.
    QStringList m_unsavedImports;
    // Parsers whose outcome has not arrived yet: a parser must outlive its delivery.
    QHash<const void*, std::shared_ptr<void>> m_runningParsers;
};
