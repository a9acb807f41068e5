/*
 * Gives each request an HTTPAuthentication of its own, which has no parent and therefore has to
 * dispose of itself once the answer is in.
 */
#include "HTTPAuthenticationPrompt.h"

#include "HTTPAuthentication.h"

void HTTPAuthenticationPrompt::requestCredentials(const Url& url, const QString& username, bool failedBefore,
                                                  Completion completion) {
    auto* authentication = new HTTPAuthentication;
    authentication->setUrl(url);
    authentication->setUsername(username);
    authentication->setFailedBefore(failedBefore);
    authentication->showAuthenticationDialogCompletion(
        [authentication, completion](bool ok, const QString& user, const QString& password) {
            // This runs inside a signal of the window that the object owns, so deletion has to
            // wait for the event loop.
            authentication->deleteLater();
            if (completion)
                completion(ok, user, password);
        });
}
