// The libcurl client end to end on loopback. Each test waits for real
// network answers (bounded), pumping the main-thread queue as frames do.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "TestServers.h"
#include "engine/backend/curl/CurlHttpClient.h"
#include "engine/core/Log.h"
#include "engine/core/MainThread.h"

namespace {

using namespace engine;
using Clock = std::chrono::steady_clock;

// Whether libcurl is in the process (this test program does not link it).
bool curlLoaded() {
    void* handle = dlopen(curl::kCurlLibrary, RTLD_LAZY | RTLD_NOLOAD);
    if (handle != nullptr) {
        dlclose(handle);
    }
    return handle != nullptr;
}

class CurlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        MainThreadQueue::instance().setMainThread(std::this_thread::get_id());
        MainThreadQueue::instance().clear();
        client_ = std::make_unique<curl::CurlHttpClient>();
    }
    void TearDown() override {
        client_.reset();
        MainThreadQueue::instance().clear();
    }

    /// Sends a GET and runs "frames" until its answer came (or `limit`).
    std::optional<HttpResponse> fetch(const std::string& url, double limit = 10.0) {
        std::optional<HttpResponse> answer;
        bool onMainThread = false;
        client_->get(url, [&](const HttpResponse& r) {
            answer = r;
            onMainThread = MainThreadQueue::instance().isMainThread();
        });
        EXPECT_FALSE(answer.has_value()) << "get() never answers from inside";
        pumpUntil([&] { return answer.has_value(); }, limit);
        if (answer) {
            EXPECT_TRUE(onMainThread);
        }
        return answer;
    }

    template <typename Done>
    static void pumpUntil(Done done, double seconds) {
        auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (!done() && Clock::now() < end) {
            MainThreadQueue::instance().runPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    std::unique_ptr<curl::CurlHttpClient> client_;
};

TEST_F(CurlTest, PlainHttpGetDeliversTheBodyOnTheMainThread) {
    httptest::TestServer server(false);
    ASSERT_TRUE(server.ok());
    auto answer = fetch(server.url("/hello"));
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->succeeded) << answer->error;
    EXPECT_EQ(answer->statusCode, 200);
    EXPECT_EQ(answer->body, "hello, world");
    EXPECT_EQ(answer->url, server.url("/hello"));
    EXPECT_EQ(client_->pendingCount(), 0u);
}

TEST_F(CurlTest, NotFoundIsAFailureWithItsStatus) {
    httptest::TestServer server(false);
    ASSERT_TRUE(server.ok());
    auto answer = fetch(server.url("/missing"));
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->succeeded);
    EXPECT_EQ(answer->statusCode, 404);
    EXPECT_EQ(answer->error, "HTTP status 404");
}

TEST_F(CurlTest, HttpsIsTrustedThroughTheCaFileSetting) {
    ASSERT_TRUE(httptest::certificates().ok) << "openssl could not make the test certificates";
    httptest::TestServer server(true);
    ASSERT_TRUE(server.ok());
    client_->setCaFile(httptest::certificates().caFile);
    auto answer = fetch(server.url("/hello"));
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->succeeded) << answer->error;
    EXPECT_EQ(answer->body, "hello, world");
}

TEST_F(CurlTest, HttpsWithAnUntrustedCertificateIsRefused) {
    ASSERT_TRUE(httptest::certificates().ok);
    httptest::TestServer server(true);
    ASSERT_TRUE(server.ok());
    // Neither the system's store nor an unrelated CA trusts the test's own.
    for (const std::string& ca : {std::string(), httptest::certificates().otherCaFile}) {
        client_->setCaFile(ca);
        auto answer = fetch(server.url("/hello"));
        ASSERT_TRUE(answer);
        EXPECT_FALSE(answer->succeeded) << "CA file '" << ca << "'";
        EXPECT_EQ(answer->statusCode, 0);
        EXPECT_TRUE(answer->body.empty());
        EXPECT_NE(answer->error.find("certificate"), std::string::npos) << answer->error;
    }
}

TEST_F(CurlTest, BodiesOverTheLimitAreRefusedWithOrWithoutALength) {
    httptest::TestServer server(false);
    ASSERT_TRUE(server.ok());
    EXPECT_EQ(client_->getMaxBodyBytes(), 4u * 1024u * 1024u);
    for (const char* path : {"/big", "/big-chunked"}) {
        auto answer = fetch(server.url(path));
        ASSERT_TRUE(answer) << path;
        EXPECT_FALSE(answer->succeeded) << path;
        EXPECT_TRUE(answer->body.empty()) << path;
        EXPECT_NE(answer->error.find("limit of 4194304 bytes"), std::string::npos)
            << path << ": " << answer->error;
    }
    auto exact = fetch(server.url("/limit-exact"));
    ASSERT_TRUE(exact);
    EXPECT_TRUE(exact->succeeded) << exact->error;
    EXPECT_EQ(exact->body.size(), 4u * 1024u * 1024u);
}

TEST_F(CurlTest, AServerThatNeverAnswersTimesOut) {
    httptest::SilentServer silent;
    client_->setTimeout(0.3);
    auto start = Clock::now();
    auto answer = fetch(silent.url("/hello"));
    double took = std::chrono::duration<double>(Clock::now() - start).count();
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->succeeded);
    EXPECT_EQ(answer->statusCode, 0);
    EXPECT_NE(answer->error.find("imed out"), std::string::npos) << answer->error;
    EXPECT_LT(took, 3.0);
}

TEST_F(CurlTest, CancelledRequestsNeverAnswer) {
    httptest::SilentServer silent;
    bool called = false;
    HttpRequestId id = client_->get(silent.url("/x"), [&](const HttpResponse&) { called = true; });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the transfer start
    client_->cancel(id);
    EXPECT_FALSE(client_->isPending(id));
    pumpUntil([&] { return client_->activeTransfers() == 0; }, 3.0);
    EXPECT_EQ(client_->activeTransfers(), 0u);
    MainThreadQueue::instance().runPending();
    EXPECT_FALSE(called);
}

TEST_F(CurlTest, RequestsPendingAtExitAreCancelledWithoutCallingBack) {
    httptest::SilentServer silent;
    httptest::TestServer server(false);
    ASSERT_TRUE(server.ok());
    auto called = std::make_shared<int>(0);
    client_->setTimeout(30.0);
    for (int i = 0; i < 3; ++i) {
        client_->get(silent.url("/never"), [called](const HttpResponse&) { ++*called; });
    }
    // One finishes on the worker but its answer is still queued at exit.
    client_->get(server.url("/hello"), [called](const HttpResponse&) { ++*called; });
    pumpUntil([] { return MainThreadQueue::instance().pendingCount() > 0; }, 5.0);
    auto start = Clock::now();
    client_.reset();
    double took = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_LT(took, 1.5) << "the exit does not wait for the time-out";
    MainThreadQueue::instance().runPending();
    EXPECT_EQ(*called, 0);
}

// libcurl is loaded with the first request; without it every request,
// queued before the load failed or made after, fails with the reason.
TEST_F(CurlTest, WithoutLibcurlRequestsFailWithTheReasonAfterOneLogLine) {
    LogCapture capture;
    client_ = std::make_unique<curl::CurlHttpClient>("libmivo-no-such-curl.so.4");
    httptest::TestServer server(false);
    ASSERT_TRUE(server.ok());
    auto first = fetch(server.url("/hello"));
    auto later = fetch(server.url("/hello"));
    for (const auto& answer : {first, later}) {
        ASSERT_TRUE(answer);
        EXPECT_FALSE(answer->succeeded);
        EXPECT_NE(answer->error.find("libcurl is not available"), std::string::npos)
            << answer->error;
        EXPECT_NE(answer->error.find("libmivo-no-such-curl.so.4"), std::string::npos)
            << answer->error;
    }
    EXPECT_EQ(capture.lines().size(), 1u);
    EXPECT_TRUE(capture.contains("HTTP: cannot load libcurl"));
    EXPECT_EQ(client_->pendingCount(), 0u);
}

// A client that never fetched has loaded nothing and starts no thread; it
// goes away at once.
TEST_F(CurlTest, AClientThatFetchesNothingEndsAtOnce) {
    EXPECT_EQ(client_->activeTransfers(), 0u);
    client_.reset();
    client_ = std::make_unique<curl::CurlHttpClient>();
    httptest::TestServer server(false);
    ASSERT_TRUE(server.ok());
    auto answer = fetch(server.url("/hello"));
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->succeeded) << answer->error;
}

TEST_F(CurlTest, OnlyHttpAndHttpsAreFetched) {
    auto answer = fetch("file:///etc/passwd");
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->succeeded);
    EXPECT_TRUE(answer->body.empty());
}

// Held back (the desktop's first frame), requests start no worker, so
// libcurl is not loaded, until the start is let go; then they are answered
// as any other, and one cancelled meanwhile never is. A client destroyed
// while they are held ends at once without calling back. (Run alone, as
// ctest runs each case; after another case in the same process libcurl is
// loaded already and only the answers are checked.)
TEST_F(CurlTest, ADeferredStartSendsNothingUntilLetGo) {
    httptest::TestServer server(false);
    ASSERT_TRUE(server.ok());
    client_->deferStart();
    const bool loadedBefore = curlLoaded();
    bool cancelledAnswered = false;
    std::optional<HttpResponse> answer;
    HttpRequestId cancelled =
        client_->get(server.url("/hello"), [&](const HttpResponse&) { cancelledAnswered = true; });
    HttpRequestId held =
        client_->get(server.url("/hello"), [&](const HttpResponse& r) { answer = r; });
    MainThreadQueue::instance().runPending();
    if (!loadedBefore) {
        EXPECT_FALSE(curlLoaded()) << "nothing loaded while the start is held";
    }
    EXPECT_TRUE(client_->isPending(held));
    client_->cancel(cancelled);

    client_->startDeferred();
    pumpUntil([&] { return answer.has_value(); }, 10.0);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->succeeded) << answer->error;
    EXPECT_EQ(answer->body, "hello, world");
    MainThreadQueue::instance().runPending();
    EXPECT_FALSE(cancelledAnswered);

    auto later = fetch(server.url("/hello"));  // started: no longer held
    ASSERT_TRUE(later);
    EXPECT_TRUE(later->succeeded) << later->error;

    client_ = std::make_unique<curl::CurlHttpClient>();
    client_->deferStart();
    bool heldAnswered = false;
    client_->get(server.url("/hello"), [&](const HttpResponse&) { heldAnswered = true; });
    client_.reset();
    MainThreadQueue::instance().runPending();
    EXPECT_FALSE(heldAnswered);
}

}  // namespace
