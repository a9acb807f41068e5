#pragma once

#include "Error.h"

#include <QCoreApplication>

// How a failure reads to the listener: what happened, not how the program found out.
namespace FailureText {

// A transport failure of the URL-loading domain: the server was not reached or did not answer.
// Cancellations and refused credentials are not among them.
inline bool isNetworkFailure(const Error& error) {
    if (error.domain() != kURLErrorDomain)
        return false;
    switch (error.code()) {
    case -1:    // unknown network error
    case -1001: // timed out
    case -1003: // host not found
    case -1004: // cannot connect
    case -1005: // connection lost
    case -1009: // offline
    case -1011: // no answer
    case -1017: // unreadable answer
    case -1200: // no secure connection
        return true;
    default:
        return false;
    }
}

// One sentence for the user.
inline QString sentence(const Error& error) {
    auto tr = [](const char* text) { return QCoreApplication::translate("FailureText", text); };
    if (error.domain() == kURLErrorDomain) {
        switch (error.code()) {
        case -1001:
            return tr("The server did not answer in time.");
        case -1009:
            return tr("There is no network connection.");
        case -1012:
        case -1013:
            return tr("The server did not accept the name and password.");
        default:
            break;
        }
        if (isNetworkFailure(error))
            return tr("The server could not be reached.");
    }
    if (!error.recoverySuggestion().isEmpty())
        return error.recoverySuggestion();
    return error.localizedDescription().isEmpty() ? tr("Something went wrong.")
                                                  : error.localizedDescription();
}

} // namespace FailureText
