#pragma once

#include "Url.h"

#include <QString>

#include <functional>
#include <memory>

// Asks the user for the user name and password a server wants. Every part that meets an HTTP
// authentication challenge (feed fetch, downloads, sharing sign-ins) goes through this interface.
// The composition root hands the application's prompt to the download manager and the sharing
// host; a part handed none asks through the credentials window itself. Tests hand in a fake.
class CredentialsPrompt {
public:
    // ok is false when the user cancelled; the password is null when its field was left empty.
    using Completion = std::function<void(bool ok, const QString& username, const QString& password)>;

    virtual ~CredentialsPrompt() = default;

    // Main thread only. Shows the prompt for the URL's host and calls the completion once, on the
    // main thread, when the user has answered. `username` is the caller's current user name (kept
    // for the caller; the fields open empty); `failedBefore` says the last answer was refused.
    virtual void requestCredentials(const Url& url, const QString& username, bool failedBefore,
                                    Completion completion) = 0;

    // A new prompt that asks in the credentials window (one window per request).
    static std::shared_ptr<CredentialsPrompt> makeWindowPrompt();
};
