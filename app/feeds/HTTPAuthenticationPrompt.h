#pragma once

#include "CredentialsPrompt.h"

// The application's credentials prompt: one HTTPAuthentication (and its window) per request.
class HTTPAuthenticationPrompt : public CredentialsPrompt {
public:
    void requestCredentials(const Url& url, const QString& username, bool failedBefore,
                            Completion completion) override;
};
