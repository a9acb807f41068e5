#pragma once

#include <QString>

#include <functional>

class BRSubscriptionsViewController;

// Imports a subscription list from an OPML file: the file is read off the main thread and its
// feeds are handed to the subscription manager, while the activity pane shows the import with the
// file's name. Failures of the file (an unreadable file, a document that does not parse) are only
// logged, like every OPML import; feeds of the list that could not be added are counted in an alert
// at the end (the log names each). The activity goes and the completion runs whatever the outcome.
class BROPMLFileImport {
public:
    // The activity's title, "%1" the file's name: the main window's import, the first-run window's.
    static inline const QString kImportingTitle = QStringLiteral("Importing… %1");
    static inline const QString kFirstRunImportingTitle = QStringLiteral("Importing %1…");

    // fileURL: the file's URL as text ("file:///…"); the completion runs once, on the main thread.
    static void importOPMLFileAtURL(const QString& fileURL, std::function<void()> completion = {},
                                    const QString& activityTitle = kImportingTitle);

    // OPML files dropped on the subscriptions pane are imported.
    static void connectSubscriptionsPane(BRSubscriptionsViewController* pane);

private:
    static void reportFeedsNotAdded(int count);
};
