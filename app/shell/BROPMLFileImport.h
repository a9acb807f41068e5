#pragma once

#include <QString>

#include <functional>

class BRSubscriptionsViewController;

// Imports a subscription list from an OPML file: the file is read off the main thread and its
// feeds are handed to the subscription manager, while the activity pane shows "Importing… <file
// name>". Failures (an unreadable file, a document that does not parse) are only logged, like
// every OPML import; the activity goes and the completion runs whatever the outcome.
class BROPMLFileImport {
public:
    // fileURL: the file's URL as text ("file:///…"); the completion runs once, on the main thread.
    static void importOPMLFileAtURL(const QString& fileURL, std::function<void()> completion = {});

    // OPML files dropped on the subscriptions pane are imported.
    static void connectSubscriptionsPane(BRSubscriptionsViewController* pane);
};
