#pragma once

#include "Url.h"

#include <QString>

// What the subscription manager asks of the cloud sync: whether a feed lives on the cloud
// service's web front end, and the current account's credentials for it. Handed to the
// subscription manager by the application's wiring; without one no URL belongs to the cloud.
class SubscriptionCloud {
public:
    virtual ~SubscriptionCloud() = default;

    virtual bool urlIsBrimletCloudURL(const Url& url) = 0;
    // The current account's identifier and access token; false when there is no account.
    virtual bool accountCredentials(QString* uuid, QString* accessToken) = 0;
};
