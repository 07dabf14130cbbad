#pragma once
// HTTP request and response records of the support library. The host's Java
// side performs every request (QXNDKHttpConnection); these are plain values.

#include <map>
#include <string>
#include <vector>

class QXHttpRequest {
public:
    enum HttpMethod { HTTP_GET = 0, HTTP_POST = 1 };

    QXHttpRequest(HttpMethod method, const std::string& url);
    virtual ~QXHttpRequest();
    QXHttpRequest(const QXHttpRequest&) = default;
    QXHttpRequest& operator=(const QXHttpRequest&) = default;

    // Seconds; handed to the host in milliseconds.
    void setTimeout(float seconds) { m_fTimeout = seconds; }
    // Copies the bytes, replacing an earlier body; ignored for null data or size 0.
    void setPostData(const signed char* data, unsigned int size);
    void setPostData(const std::string& body);
    // Ignored for an empty name.
    void setHeaderField(const std::string& name, const std::string& value);

    HttpMethod method() const { return m_nMethod; }
    const std::string& url() const { return m_sURL; }
    float timeout() const { return m_fTimeout; }
    // Null without a body.
    const signed char* postData() const { return m_pPostData.empty() ? nullptr : m_pPostData.data(); }
    unsigned int postSize() const { return m_nPostSize; }
    std::map<std::string, std::string> allHeaderFields() const { return m_mHeaders; }

private:
    HttpMethod m_nMethod;
    std::string m_sURL;
    float m_fTimeout = 30.0f;
    std::map<std::string, std::string> m_mHeaders;
    std::vector<signed char> m_pPostData;
    unsigned int m_nPostSize = 0;
};

class QXHttpResponse {
public:
    QXHttpResponse();
    // Copies the data when it is not null and size is not 0.
    QXHttpResponse(int code, const signed char* data, unsigned int size, const std::string& error,
                   const std::map<std::string, std::string>& headers);
    virtual ~QXHttpResponse();
    QXHttpResponse(const QXHttpResponse&) = default;
    QXHttpResponse& operator=(const QXHttpResponse&) = default;

    // The host's HTTP status; -1 when no response came back.
    int code() const { return m_nCode; }
    // Null without a body.
    const signed char* data() const { return m_pData.empty() ? nullptr : m_pData.data(); }
    unsigned int size() const { return m_nSize; }
    // The body as text (bytes as they are).
    std::string dataString() const { return std::string(m_pData.begin(), m_pData.end()); }
    const std::string& error() const { return m_sError; }
    std::map<std::string, std::string> allHeaderFields() const { return m_mHeaders; }
    // The value stored under exactly this name (letter case matters), or "".
    std::string getHeaderField(const std::string& name) const;

private:
    int m_nCode = -1;
    std::vector<signed char> m_pData;
    unsigned int m_nSize = 0;
    std::string m_sError;
    std::map<std::string, std::string> m_mHeaders;
};

// One received chunk of a download.
class QXHttpDownloadData {
public:
    QXHttpDownloadData() = default;
    QXHttpDownloadData(const signed char* data, unsigned int size);
    const signed char* data() const { return m_pData.empty() ? nullptr : m_pData.data(); }
    unsigned int size() const { return m_nSize; }

private:
    std::vector<signed char> m_pData;
    unsigned int m_nSize = 0;
};
