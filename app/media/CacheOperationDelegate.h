#pragma once

#include <QtGlobal>

class CacheOperation;

// What a download operation tells its owner, always on the main thread.
class CacheOperationDelegate {
public:
    virtual ~CacheOperationDelegate() = default;
    // Declared for completeness; no operation sends it.
    virtual void cacheOperationHasBeenSuspended(CacheOperation* operation) { Q_UNUSED(operation); }
    // The download ended: finished, failed or cancelled. Sent once per operation.
    virtual void cacheOperationDidEnd(CacheOperation* operation) = 0;
    // Bytes received (rate accounting).
    virtual void cacheOperation(CacheOperation* operation, qint64 didLoadNumberOfBytes) {
        Q_UNUSED(operation);
        Q_UNUSED(didLoadNumberOfBytes);
    }
    // The connection failed; the owner may turn the failure into a pause.
    virtual void cacheOperationDidFail(CacheOperation* operation) { Q_UNUSED(operation); }
};
