#include "CredentialsPrompt.h"

#include "HTTPAuthenticationPrompt.h"

#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex sharedLock;
std::shared_ptr<CredentialsPrompt>& sharedPrompt() {
    static std::shared_ptr<CredentialsPrompt> prompt;
    return prompt;
}
} // namespace

std::shared_ptr<CredentialsPrompt> CredentialsPrompt::shared() {
    QMutexLocker lock(&sharedLock);
    if (!sharedPrompt())
        sharedPrompt() = std::make_shared<HTTPAuthenticationPrompt>();
    return sharedPrompt();
}

void CredentialsPrompt::setShared(std::shared_ptr<CredentialsPrompt> prompt) {
    QMutexLocker lock(&sharedLock);
    sharedPrompt() = std::move(prompt);
}
