/*
 * Serves canned HTTP answers on a loopback port, so that client code can be tested against normal,
 * slow, stalled and unending responses. The constructor starts an accept thread, which hands each
 * connection to a worker; the worker reads one request, records it and picks the answer by path.
 * The list of requests and the list of workers share one mutex, and an atomic stop flag cuts most
 * of the long waits short when the server is destroyed. Joining all threads is left to the
 * destructor.
 */
#include "HttpTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstring>

namespace {

// send may take only part of the data, so this loops until all of it is accepted. MSG_NOSIGNAL
// turns a closed peer into an error return; without it SIGPIPE would end the whole test program.
bool sendAll(int fd, const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
        ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// The cast to unsigned char matters because tolower is undefined for negative values, which a
// plain char above 127 can have.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Builds a complete response whose Content-Length comes from the body, so "hello" announces 5.
std::string answer(int code, const char* reason, const std::string& body,
                   const std::vector<std::pair<std::string, std::string>>& headers = {}) {
    std::string out = "HTTP/1.1 " + std::to_string(code) + " " + reason + "\r\n";
    for (const auto& h : headers) out += h.first + ": " + h.second + "\r\n";
    out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    return out;
}

}  // namespace

HttpTestServer::HttpTestServer() {
    m_nListen = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(m_nListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, so parallel test runs do not collide; getsockname
    // below reads back which one it was.
    addr.sin_port = 0;
    ::bind(m_nListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(m_nListen, 16);
    socklen_t len = sizeof addr;
    ::getsockname(m_nListen, reinterpret_cast<sockaddr*>(&addr), &len);
    m_nPort = ntohs(addr.sin_port);
    // Started last, when the socket already listens and the port is known, so url() works as soon
    // as the constructor returns.
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

HttpTestServer::~HttpTestServer() {
    m_bStop = true;
    ::shutdown(m_nListen, SHUT_RDWR);
    ::close(m_nListen);
    // The accept thread must end before the workers are collected, since it could still add one.
    m_acceptThread.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The workers are moved out under the lock but joined without it: a worker takes the same
        // mutex to record its request, so joining while holding it could deadlock.
        workers.swap(m_vWorkers);
    }
    for (std::thread& t : workers) t.join();
}

std::string HttpTestServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_nPort) + path;
}

// Returns a copy made under the lock, because workers may append while a test looks at the list.
std::vector<HttpTestServer::Request> HttpTestServer::requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_vRequests;
}

std::string HttpTestServer::downloadBody() {
    std::string body(100000, '\0');
    // The i / 251 term shifts the pattern every 251 bytes, so a lost or swapped piece shows up.
    // Index 0 gives 'a', 1 gives 'h', and 251 gives (1757 + 1) % 26 = 16, a 'q'.
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return body;
}

void HttpTestServer::acceptLoop() {
    while (!m_bStop) {
        pollfd p{m_nListen, POLLIN, 0};
        // The 100 ms timeout brings the loop back to the stop flag even when nobody connects.
        if (::poll(&p, 1, 100) <= 0) continue;
        int fd = ::accept(m_nListen, nullptr, nullptr);
        if (fd < 0) continue;
        // Guards the worker list against the destructor. Finished threads stay in the list until
        // the destructor joins them.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_vWorkers.emplace_back([this, fd] {
            serve(fd);
            ::close(fd);
        });
    }
}

void HttpTestServer::serve(int fd) {
    std::string data;
    char buffer[4096];
    size_t headerEnd = std::string::npos;
    // The whole buffer is searched again after each receive, so a blank line split between two
    // packets is still found. A peer that leaves earlier is not recorded.
    while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        data.append(buffer, static_cast<size_t>(n));
    }
    Request request;
    std::string head = data.substr(0, headerEnd);
    size_t lineEnd = head.find("\r\n");
    std::string first = head.substr(0, lineEnd);
    // The path lies between the first and the last space: in "GET /hello HTTP/1.1" these are at 3
    // and 10, which gives the 6 characters from index 4.
    size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
    request.method = first.substr(0, sp1);
    request.path = first.substr(sp1 + 1, sp2 - sp1 - 1);
    size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
        size_t end = head.find("\r\n", pos);
        if (end == std::string::npos) end = head.size();
        std::string line = head.substr(pos, end - pos);
        size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            // For a value of spaces only, the search returns npos and erase clears all of it.
            value.erase(0, value.find_first_not_of(' '));
            // A repeated header keeps its last value.
            request.headers[lower(line.substr(0, colon))] = value;
        }
        pos = end + 2;
    }
    size_t length = 0;
    auto cl = request.headers.find("content-length");
    if (cl != request.headers.end()) length = std::stoul(cl->second);
    // The receive that completed the headers may already hold the start of the body; only the rest
    // is read below.
    request.body = data.substr(headerEnd + 4);
    while (request.body.size() < length) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.body.append(buffer, static_cast<size_t>(n));
    }
    {
        // Recorded before any answer goes out, so a client that has its response can rely on
        // finding the request in requests().
        std::lock_guard<std::mutex> lock(m_mutex);
        m_vRequests.push_back(request);
    }

    if (request.path == "/hello") {
        auto echo = request.headers.find("x-test");
        sendAll(fd, answer(200, "OK", "hello",
                           {{"X-Echo", echo == request.headers.end() ? "" : echo->second},
                            {"Last-Modified", "Wed, 21 Oct 2015 07:28:00 GMT"}}));
    } else if (request.path == "/echo") {
        sendAll(fd, answer(200, "OK", request.body, {{"X-Method", request.method}}));
    } else if (request.path == "/slow") {
        // 30 steps of 100 ms make the 3 seconds; the small steps let the destructor interrupt the
        // wait.
        for (int i = 0; i < 30 && !m_bStop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        sendAll(fd, answer(200, "OK", "late"));
    } else if (request.path == "/download") {
        std::string body = downloadBody();
        if (!sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                             "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n"))
            return;
        // 100000 bytes go out as 14 pieces of 7000 and a last one of 2000, which substr clips by
        // itself.
        for (size_t off = 0; off < body.size(); off += 7000) {
            if (!sendAll(fd, body.substr(off, 7000))) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    } else if (request.path == "/big") {
        if (!sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBigBodySize) +
                             "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n"))
            return;
        std::string piece(64 * 1024, '\0');
        // 20 MiB is exactly 320 pieces of 64 KiB, so sending whole pieces matches the announced
        // length.
        for (size_t off = 0; off < kBigBodySize && !m_bStop; off += piece.size()) {
            for (size_t k = 0; k < piece.size(); ++k) piece[k] = static_cast<char>(bigBodyByte(off + k));
            if (!sendAll(fd, piece)) return;
        }
    } else if (request.path == "/stall") {
        // Announces a body, sends a little of it, then goes quiet.
        if (!sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n" + std::string(100, 's')))
            return;
        for (int i = 0; i < 50 && !m_bStop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } else if (request.path == "/trickle") {
        // A slow but steady body: 20 pieces of 10 bytes, 50 ms apart.
        if (!sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 200\r\nConnection: close\r\n\r\n")) return;
        for (int i = 0; i < 20; ++i) {
            if (!sendAll(fd, std::string(10, static_cast<char>('A' + i)))) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    } else if (request.path == "/endless") {
        // Without a Content-Length the client can only take the closing of the connection as the
        // end of the body.
        if (!sendAll(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n")) return;
        std::string piece(20000, 'z');
        for (int i = 0; i < 1500 && !m_bStop; ++i) {  // at most 30 s
            // A failed send is how the server learns that the client has left, and
            // endlessPeerGone() reports it from then on.
            if (!sendAll(fd, piece)) {
                m_bEndlessGone = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    } else {
        sendAll(fd, answer(404, "Not Found", "not here"));
    }
}
