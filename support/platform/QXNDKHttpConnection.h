#pragma once
// The native half of the host's HTTP bridge: request records to Java values
// and back, and the download callbacks routed to their native owner by id.
// No jni.h here (callers live outside the bridge folder); a Java object is
// passed as the pointer type jni.h names jobject.

#include <string>

#include "support/src/request/QXHttpConnection.h"
#include "support/src/request/QXHttpRequest.h"

class _jobject;

class QXNDKHttpConnection {
public:
    // Code -1 and empty error text when the host lacks the method.
    static QXHttpResponse sendSynchronousRequest(const QXHttpRequest& request);
    // Ids come from one process-wide counter starting at 0. The download is
    // listed before anything is sent; without the host method it is not sent.
    static int sendDownloadRequest(const QXHttpRequest& request, QXDownloadConnection::StartCallback onStart,
                                   QXDownloadConnection::ReceivingCallback onReceiving,
                                   QXDownloadConnection::FinishCallback onFinish);
    // False for an id that is not running or when the host lacks the method.
    static bool cancelDownloadRequest(int id);
    // A Java QXHttpResponse read into the record; the default record for null.
    static QXHttpResponse getResponse(_jobject* response);

    // Called by the exported natives, on the host's download thread. An
    // unknown id is ignored; an empty callback is skipped. Finish removes
    // the download from the list after its callback.
    static void onDownloadStart(int id, long long total, _jobject* response);
    static void onDownloadReceiving(int id, const signed char* data, unsigned int size);
    static void onDownloadFinish(int id, const std::string& error);

    // How many downloads are listed as running.
    static size_t runningDownloadCount();
    // Java timeouts in milliseconds (truncated toward zero, clamped to int).
    static int timeoutMilliseconds(float seconds);
};
