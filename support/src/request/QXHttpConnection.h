#pragma once
// Request fronts. Synchronous requests block the calling thread (which must
// be attached to the host's VM: every support-library thread and the engine's
// main thread are). Asynchronous ones run on a pool worker and call back there.

#include <functional>
#include <string>

#include "support/src/request/QXHttpRequest.h"

class QXHttpConnection {
public:
    using ResponseCallback = std::function<void(QXHttpResponse&)>;

    static QXHttpResponse sendSynchronousRequest(const QXHttpRequest& request);
    // The request and callback are copied; the callback runs on the worker
    // thread (hand the result to the main thread yourself when needed).
    static void sendAsynchronousRequest(const QXHttpRequest& request, ResponseCallback callback);
};

class QXDownloadConnection {
public:
    using StartCallback = std::function<void(int id, long total, QXHttpResponse& response)>;
    using ReceivingCallback = std::function<void(int id, QXHttpDownloadData& data)>;
    using FinishCallback = std::function<void(int id, std::string& error)>;

    // The download's id. The host calls start once, receiving zero or more
    // times and finish once (error "" on success), on a thread of its own.
    int sendDownloadRequest(const QXHttpRequest& request, StartCallback onStart, ReceivingCallback onReceiving,
                            FinishCallback onFinish) const;
    // Whether the host accepted the cancel; the finish still follows.
    bool cancelDownloadRequest(int id) const;
};
