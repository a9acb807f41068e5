/*
 * Ties the prompt interface to its window implementation, which the interface's header does not
 * name.
 */
#include "CredentialsPrompt.h"

#include "HTTPAuthenticationPrompt.h"

std::shared_ptr<CredentialsPrompt> CredentialsPrompt::makeWindowPrompt() {
    return std::make_shared<HTTPAuthenticationPrompt>();
}
