/*
 * Passes blocking requests and downloads straight to QXNDKHttpConnection, and makes the
 * asynchronous request by running the blocking one in a job on the shared dispatcher.
 */
#include "support/src/request/QXHttpConnection.h"

#include <memory>

#include "support/platform/QXNDKHttpConnection.h"
#include "support/src/thread/QXRuningDispatcher.h"

QXHttpResponse QXHttpConnection::sendSynchronousRequest(const QXHttpRequest& request) {
    return QXNDKHttpConnection::sendSynchronousRequest(request);
}

void QXHttpConnection::sendAsynchronousRequest(const QXHttpRequest& request, ResponseCallback callback) {
    // The job can run after the caller's arguments are gone, so it owns copies of both through
    // shared pointers.
    auto copy = std::make_shared<QXHttpRequest>(request);
    auto done = std::make_shared<ResponseCallback>(std::move(callback));
    QXRuningDispatcher::sharedDispatcher()->performFunctionImBackgroundThread(
        [copy, done](void*) {
            QXHttpResponse response = sendSynchronousRequest(*copy);
            // Calling an empty std::function would throw. The response dies with the job, so the
            // callback must copy what it keeps.
            if (*done) (*done)(response);
        },
        nullptr);
}

int QXDownloadConnection::sendDownloadRequest(const QXHttpRequest& request, StartCallback onStart,
                                              ReceivingCallback onReceiving, FinishCallback onFinish) const {
    return QXNDKHttpConnection::sendDownloadRequest(request, std::move(onStart), std::move(onReceiving),
                                                    std::move(onFinish));
}

bool QXDownloadConnection::cancelDownloadRequest(int id) const {
    return QXNDKHttpConnection::cancelDownloadRequest(id);
}
