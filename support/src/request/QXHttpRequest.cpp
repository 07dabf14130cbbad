/*
 * Fills the request, response and download records with their own copies of the bytes passed in,
 * so the caller's buffer may be reused afterwards. Each size is set together with its vector to
 * keep the two equal.
 */
#include "support/src/request/QXHttpRequest.h"

QXHttpRequest::QXHttpRequest(HttpMethod method, const std::string& url) : m_nMethod(method), m_sURL(url) {}

QXHttpRequest::~QXHttpRequest() = default;

void QXHttpRequest::setPostData(const signed char* data, unsigned int size) {
    // An empty body therefore cannot clear one set earlier.
    if (!data || size == 0) return;
    m_pPostData.assign(data, data + size);
    m_nPostSize = size;
}

void QXHttpRequest::setPostData(const std::string& body) {
    setPostData(reinterpret_cast<const signed char*>(body.data()), static_cast<unsigned int>(body.size()));
}

void QXHttpRequest::setHeaderField(const std::string& name, const std::string& value) {
    if (name.empty()) return;
    m_mHeaders[name] = value;
}

QXHttpResponse::QXHttpResponse() = default;

QXHttpResponse::QXHttpResponse(int code, const signed char* data, unsigned int size, const std::string& error,
                               const std::map<std::string, std::string>& headers)
    : m_nCode(code), m_sError(error), m_mHeaders(headers) {
    // A null pointer with a non-zero size leaves size() at 0, matching the null data().
    if (data && size) {
        m_pData.assign(data, data + size);
        m_nSize = size;
    }
}

QXHttpResponse::~QXHttpResponse() = default;

std::string QXHttpResponse::getHeaderField(const std::string& name) const {
    // Unlike operator[], find works on a const map and adds no entry for a missing name.
    auto it = m_mHeaders.find(name);
    return it == m_mHeaders.end() ? std::string() : it->second;
}

QXHttpDownloadData::QXHttpDownloadData(const signed char* data, unsigned int size) {
    if (data && size) {
        m_pData.assign(data, data + size);
        m_nSize = size;
    }
}
