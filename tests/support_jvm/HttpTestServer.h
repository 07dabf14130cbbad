#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the host's HTTP tests. One thread
// per connection; every answer closes its connection.
//   GET  /hello      200 "hello", echoes request header X-Test as X-Echo
//   POST /echo       200 with the request body, X-Method: the method seen
//   GET  /echo       the same (a GET may carry a body too)
//   GET  /slow       waits 3 s, then 200
//   GET  /download   200, Content-Length 100000, sent in pieces
//   GET  /stall      200, Content-Length 1000, sends 100 bytes, then nothing for 5 s
//   GET  /trickle    200, 200 bytes in 20 pieces, 50 ms apart
//   GET  /endless    200, no length, sends a piece every 20 ms until the peer leaves
//   GET  /big        200, Content-Length 20 MiB of bigBodyByte(i), sent in 64 KiB pieces
//   GET  /missing    404 "not here"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class HttpTestServer {
public:
    struct Request {
        std::string method;
        std::string path;
        std::map<std::string, std::string> headers;  // names lower-cased
        std::string body;
    };

    HttpTestServer();
    ~HttpTestServer();

    int port() const { return m_nPort; }
    std::string url(const std::string& path) const;
    std::vector<Request> requests() const;
    // Whether the peer of an /endless answer has gone away.
    bool endlessPeerGone() const { return m_bEndlessGone.load(); }
    static std::string downloadBody();
    static constexpr size_t kBigBodySize = 20u * 1024u * 1024u;
    static unsigned char bigBodyByte(size_t i) { return static_cast<unsigned char>((i * 31u + (i >> 12)) & 0xFFu); }

private:
    void acceptLoop();
    void serve(int fd);

    int m_nListen = -1;
    int m_nPort = 0;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bEndlessGone{false};
    std::thread m_acceptThread;
    mutable std::mutex m_mutex;
    std::vector<Request> m_vRequests;
    std::vector<std::thread> m_vWorkers;
};
