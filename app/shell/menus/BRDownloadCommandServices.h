#pragma once

// What the download commands ask of the download manager.
class BRDownloadCommandServices {
public:
    virtual ~BRDownloadCommandServices() = default;

    virtual bool isCaching() = 0;
    virtual bool isCachingSuspended() = 0;
    virtual void pauseCaching() = 0;
    virtual void resumeCaching() = 0;
    virtual void cancelCaching() = 0;
};
