/*
 * These tests run the client from build_http_client against a small socket server on the loopback
 * interface and check both sides: the response or error the client returns, and the raw bytes that
 * reached the server. A test starts a TinyServer, makes one client call, and then reads request().
 * The server's thread shares the recorded request with the test under a mutex, and a pipe tells
 * that thread to end. The fixture clears the proxy variables before each test, and the proxy test
 * then sets one again for itself.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "platform/http_client.h"
#include "support/test_support.h"

namespace tr::platform {
namespace {

using namespace std::chrono_literals;

// A one-connection HTTP server on 127.0.0.1 that records the request it gets and then sends
// the canned answer, or, with an empty answer, holds the connection open without a word.
class TinyServer {
 public:
  // The socket is already listening when the thread starts and the constructor returns, so a
  // client may connect at once: the kernel queues the connection until serve() accepts it.
  explicit TinyServer(std::string answer) : m_answer(std::move(answer)) {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // The zeroed address asked bind() for port 0, which lets the kernel pick a free one;
    // getsockname() then tells which port it was, in network byte order.
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    ::listen(m_listener, 4);
    (void)!::pipe(m_stop);
    m_thread = std::thread([this] { serve(); });
  }
  // The byte written here is never read, so the read end of the pipe stays ready and each later
  // wait_for() also returns at once. The join must come before the closes, because serve() still
  // uses these descriptors until it returns.
  ~TinyServer() {
    (void)!::write(m_stop[1], "x", 1);
    m_thread.join();
    ::close(m_listener);
    ::close(m_stop[0]);
    ::close(m_stop[1]);
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
  }
  int port() const { return m_port; }

  // The request as received: head and body.
  std::string request() {
    std::lock_guard lock(m_mutex);
    return m_request;
  }

 private:
  // Waits for either the fd or the stop signal; true when the fd is ready.
  bool wait_for(int fd) {
    pollfd watched[2] = {{fd, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
    ::poll(watched, 2, -1);
    // The stop signal wins: if both descriptors are ready the result is false, so serve() gives up
    // rather than going on. The poll has no time limit, and only one of the two events ends it.
    return watched[1].revents == 0;
  }

  void serve() {
    if (!wait_for(m_listener)) return;
    const int connection = ::accept(m_listener, nullptr, nullptr);
    std::string received;
    char chunk[4096];
    // Read the head, then as many body bytes as Content-Length says.
    for (;;) {
      const auto head_end = received.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        std::size_t body_length = 0;
        const auto at = received.find("Content-Length: ");
        // A match behind the head belongs to the body and must not count. The 16 below is the
        // length of "Content-Length: ", and stoul stops at the carriage return. With a 7-byte body
        // the loop ends once head_end + 4 + 7 bytes are in.
        if (at != std::string::npos && at < head_end)
          body_length = std::stoul(received.substr(at + 16));
        if (received.size() >= head_end + 4 + body_length) break;
      }
      if (!wait_for(connection)) break;
      const ssize_t n = ::read(connection, chunk, sizeof chunk);
      // Zero means the client closed the connection and a negative value an error; what came until
      // then is still recorded.
      if (n <= 0) break;
      received.append(chunk, static_cast<std::size_t>(n));
    }
    {
      // The request is stored before the answer goes out, so a test that has its response finds
      // the whole request in request().
      std::lock_guard lock(m_mutex);
      m_request = received;
    }
    if (m_answer.empty()) {
      // Both watched entries are the stop pipe here, so this blocks until the destructor writes
      // its byte.
      wait_for(m_stop[0]);  // never answer; hold the line until the test ends
    } else {
      ::send(connection, m_answer.data(), m_answer.size(), MSG_NOSIGNAL);
    }
    ::close(connection);
  }

  std::string m_answer;
  int m_listener = -1;
  int m_port = 0;
  // The read end, watched by wait_for(), and the write end, used by the destructor.
  int m_stop[2] = {-1, -1};
  std::mutex m_mutex;
  // Written by the server thread and read by the test, both under m_mutex; empty until the request
  // has been read.
  std::string m_request;
  std::thread m_thread;
};

// Proxy settings of the machine must not reroute the loopback requests of these tests.
class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                             "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
      m_env.set(name, std::nullopt);
  }
  test::ScopedEnv m_env;
};

// The line breaks on both sides make this a match of a whole header line: "Content-Length: 7" is
// not found in "Content-Length: 70". The request line has no break before it and so cannot match.
bool has_line(const std::string& request, const std::string& line) {
  return request.find("\r\n" + line + "\r\n") != std::string::npos;
}

TEST_F(HttpClientTest, GetSendsTheUserAgentAndReadsStatusHeadersAndBody) {
  TinyServer server(
      "HTTP/1.1 201 Created\r\nContent-Length: 5\r\nX-Thing: yes\r\nConnection: close\r\n\r\n"
      "hello");
  auto client = build_http_client(5s);
  ASSERT_TRUE(client) << client.error();
  const auto response = client->get(server.url("/status?x=1"), {{"Accept", "application/json"}});
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status, 201);
  EXPECT_EQ(response->body, "hello");
  // The server sent "X-Thing", so the lookup has to ignore case.
  EXPECT_EQ(response->header("x-thing"), "yes");
  EXPECT_EQ(response->header("X-Missing"), std::nullopt);

  const std::string request = server.request();
  // Searching backwards from position 0 can match only at the start, which makes this a
  // starts-with test.
  EXPECT_EQ(request.rfind("GET /status?x=1 HTTP/1.1\r\n", 0), 0u) << request;
  EXPECT_TRUE(has_line(request, "User-Agent: Tessarune/0.8.0")) << request;
  EXPECT_TRUE(has_line(request, "Accept: application/json")) << request;
}

TEST_F(HttpClientTest, PostSendsBinaryBodiesWithTheirTypeAndHeaders) {
  TinyServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
  auto client = build_http_client(5s);
  ASSERT_TRUE(client) << client.error();
  // The explicit length keeps the leading NUL; built from the literal alone, the string would be
  // empty. The bytes are two control bytes, four letters and 0xFF, 7 in all.
  const std::string body("\x00\x01zero\xFF", 7);
  const auto response = client->post(server.url("/upload"), body, "application/octet-stream",
                                     {{"Authorization", "Bearer t"}});
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status, 200);

  const std::string request = server.request();
  EXPECT_EQ(request.rfind("POST /upload HTTP/1.1\r\n", 0), 0u) << request;
  EXPECT_TRUE(has_line(request, "Content-Type: application/octet-stream")) << request;
  EXPECT_TRUE(has_line(request, "Authorization: Bearer t")) << request;
  EXPECT_TRUE(has_line(request, "Content-Length: 7")) << request;
  EXPECT_EQ(request.substr(request.size() - body.size()), body);
}

TEST_F(HttpClientTest, PutAndDeleteUseTheirMethods) {
  {
    // This answer has neither a body nor a Content-Length, and the client must still finish with a
    // response.
    TinyServer server("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
    auto client = build_http_client(5s);
    ASSERT_TRUE(client);
    const auto response = client->put(server.url("/item"), "{}", "application/json");
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status, 204);
    EXPECT_EQ(server.request().rfind("PUT /item HTTP/1.1\r\n", 0), 0u) << server.request();
    EXPECT_EQ(server.request().substr(server.request().size() - 2), "{}");
  }
  {
    TinyServer server("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    auto client = build_http_client(5s);
    ASSERT_TRUE(client);
    const auto response = client->del(server.url("/item"));
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status, 404);  // an HTTP error status is an answer, not a failure
    EXPECT_EQ(server.request().rfind("DELETE /item HTTP/1.1\r\n", 0), 0u) << server.request();
  }
}

TEST_F(HttpClientTest, AServerThatNeverAnswersRunsIntoTheTimeOut) {
  TinyServer server("");
  auto client = build_http_client(300ms);
  ASSERT_TRUE(client);
  const auto response = client->get(server.url("/slow"));
  ASSERT_FALSE(response);
  EXPECT_NE(response.error().find("timed out"), std::string::npos) << response.error();
}

// Quitting ends a request that would otherwise wait out its long time-out: whether the stop
// comes before the request starts or while the server keeps it waiting.
TEST_F(HttpClientTest, AStopEndsTheRequestWithItsOwnSentence) {
  // With stop_first the token is already stopped when get() is called; in the other round the stop
  // arrives about 200 ms into the wait. The 600 s time-out is far too long to be what ends either
  // request.
  for (const bool stop_first : {true, false}) {
    TinyServer server("");
    auto client = build_http_client(600s);
    ASSERT_TRUE(client);
    std::stop_source stop;
    client->stop_on(stop.get_token());
    if (stop_first) stop.request_stop();
    // This thread runs in both rounds; a second request_stop() on a stopped source does nothing.
    std::thread stopper([&] {
      std::this_thread::sleep_for(200ms);
      stop.request_stop();
    });
    const auto response = client->get(server.url("/slow"));
    stopper.join();
    ASSERT_FALSE(response) << "stop first: " << stop_first;
    EXPECT_EQ(response.error(), kHttpStopped) << "stop first: " << stop_first;
  }
}

TEST_F(HttpClientTest, ATransportFailureGivesTheLibrarysText) {
  int port = 0;
  {
    // The destructor at the end of this block closes the listening socket, so the connection
    // attempt below finds nobody on that port.
    TinyServer closed("x");  // take a free port, then let it go
    port = closed.port();
  }
  auto client = build_http_client(5s);
  ASSERT_TRUE(client);
  const auto response = client->get("http://127.0.0.1:" + std::to_string(port) + "/");
  ASSERT_FALSE(response);
  EXPECT_FALSE(response.error().empty());
  EXPECT_FALSE(client->get("ftp://127.0.0.1/file"));  // only HTTP and HTTPS
}

TEST_F(HttpClientTest, FollowsTheProxyFromTheEnvironment) {
  TinyServer proxy("HTTP/1.1 200 OK\r\nContent-Length: 7\r\nConnection: close\r\n\r\nproxied");
  m_env.set("http_proxy", "http://127.0.0.1:" + std::to_string(proxy.port()));
  auto client = build_http_client(5s);
  ASSERT_TRUE(client);
  const auto response = client->get("http://updates.example.invalid/latest.json");
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->body, "proxied");
  // A proxy receives the full address in the request line, not just the path. Names under .invalid
  // never resolve, so this answer can only have come through the proxy.
  EXPECT_EQ(proxy.request().rfind("GET http://updates.example.invalid/latest.json HTTP/1.1\r\n", 0),
            0u)
      << proxy.request();
}

}  // namespace
}  // namespace tr::platform
