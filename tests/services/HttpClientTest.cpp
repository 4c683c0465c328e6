/*
 * Checks that an HttpClient gives one answer per request, in a later frame and on the main thread,
 * unless the request was cancelled or its owner or client is gone. Most tests use HttpTestDouble,
 * which answers from a table of URLs after delays in scheduler time; ThreadedClient answers from
 * real threads instead. A test calls get() with a record() callback, moves the Director on with
 * advance() or stepFrame(), then looks at answers_. Nothing is delivered without that step, so
 * expected times don't depend on how fast the machine is.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/base/Director.h"
#include "engine/core/Log.h"
#include "engine/core/MainThread.h"
#include "engine/net/HttpClient.h"
#include "engine/net/HttpTestDouble.h"

namespace engine {
namespace {

class HttpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Director::getInstance().reset();
        Director::getInstance().setClock(&clock_);
        Director::getInstance().stepFrame(0.0);  // the first frame's delta is 0
        start_ = Director::getInstance().getScheduler().time();
    }
    void TearDown() override { Director::getInstance().reset(); }

    /// A callback that writes down what it got and when (scheduler time).
    HttpClient::Callback record(const std::string& tag) {
        return [this, tag](const HttpResponse& r) {
            answers_.push_back({tag, r, Director::getInstance().getScheduler().time() - start_,
                                std::this_thread::get_id()});
        };
    }

    struct Got {
        std::string tag;
        HttpResponse response;
        double at;
        std::thread::id thread;
    };

    ManualClock clock_;
    double start_ = 0.0;  // the scheduler's time runs on across tests
    std::vector<Got> answers_;
};

using Answer = HttpTestDouble::Answer;

TEST_F(HttpTest, TableAnswersAfterTheirDelaysInTimeOrder) {
    HttpTestDouble http;
    http.setAnswer("http://h/a", Answer::reply(200, "slow", 0.5));
    http.setAnswer("https://h/b", Answer::reply(200, "fast", 0.2));
    http.get("http://h/a", record("a"));
    http.get("https://h/b", record("b"));
    EXPECT_EQ(http.pendingCount(), 2u);

    // Stops 1/120 s short of the faster delay, then crosses it: nothing at about 0.192 s, b at 0.2
    // s, and after 0.3 s more a at 0.5 s, though a was requested first.
    Director::getInstance().advance(0.2 - 1.0 / 120.0);
    EXPECT_TRUE(answers_.empty());
    Director::getInstance().advance(1.0 / 120.0);
    ASSERT_EQ(answers_.size(), 1u);
    EXPECT_EQ(answers_[0].tag, "b");
    Director::getInstance().advance(0.3);
    ASSERT_EQ(answers_.size(), 2u);
    EXPECT_EQ(answers_[1].tag, "a");
    EXPECT_NEAR(answers_[1].at, 0.5, 1e-5);

    const HttpResponse& a = answers_[1].response;
    EXPECT_TRUE(a.succeeded);
    EXPECT_EQ(a.statusCode, 200);
    EXPECT_EQ(a.body, "slow");
    EXPECT_EQ(a.url, "http://h/a");
    EXPECT_EQ(a.error, "");
    EXPECT_EQ(http.pendingCount(), 0u);
    EXPECT_EQ(http.requestedUrls(), (std::vector<std::string>{"http://h/a", "https://h/b"}));
}

TEST_F(HttpTest, ZeroDelayAnswersInTheNextFrameNeverInsideGet) {
    HttpTestDouble http;
    http.setAnswer("http://h/x", Answer::reply(200, "x", 0.0));
    http.get("http://h/x", record("x"));
    // Even with no delay the caller gets control back first, so code after get() can still set up
    // state the callback relies on.
    EXPECT_TRUE(answers_.empty());
    Director::getInstance().stepFrame(1.0 / 60.0);
    ASSERT_EQ(answers_.size(), 1u);
    EXPECT_EQ(answers_[0].thread, std::this_thread::get_id());
}

TEST_F(HttpTest, FailuresAreReportedAsFailures) {
    struct Case {
        const char* name;
        std::string url;
        Answer answer;
        bool inTable;
        int status;
        std::string body;
        std::string errorPart;
    };
    // A reply with an error or redirect status keeps its status and body but counts as failed.
    // Where there is no reply, the status is 0 and the error text tells why. Answer() is a mere
    // filler in the rows with inTable false.
    std::vector<Case> cases = {
        {"not found", "http://h/404", Answer::reply(404, "nope", 0.1), true, 404, "nope",
         "HTTP status 404"},
        {"server error", "http://h/500", Answer::reply(500, "", 0.1), true, 500, "",
         "HTTP status 500"},
        {"redirect", "http://h/302", Answer::reply(302, "", 0.1), true, 302, "", "HTTP status 302"},
        {"refused", "http://h/down", Answer::failure("connection refused", 0.1), true, 0, "",
         "connection refused"},
        {"unknown url", "http://h/unknown", Answer(), false, 0, "", "no route"},
        {"not http", "file:///etc/passwd", Answer(), false, 0, "", "unsupported URL"},
        {"no scheme", "nopic", Answer(), false, 0, "", "unsupported URL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // answers_ belongs to the fixture and carries over between rows; without this the size
        // check below would fail from the second row on.
        answers_.clear();
        HttpTestDouble http;
        if (c.inTable) {
            http.setAnswer(c.url, c.answer);
        }
        http.get(c.url, record(c.name));
        EXPECT_TRUE(answers_.empty());
        Director::getInstance().advance(0.2);
        ASSERT_EQ(answers_.size(), 1u);
        const HttpResponse& r = answers_[0].response;
        EXPECT_FALSE(r.succeeded);
        EXPECT_EQ(r.statusCode, c.status);
        EXPECT_EQ(r.body, c.body);
        EXPECT_NE(r.error.find(c.errorPart), std::string::npos) << r.error;
    }
}

TEST_F(HttpTest, OnlyHttpUrlsReachTheBackend) {
    HttpTestDouble http;
    // ftp is turned away before the backend sees it, while the scheme check ignores case and
    // passes the URL on as written.
    http.get("ftp://h/x", record("ftp"));
    http.get("HTTPS://h/x", record("upper"));
    EXPECT_EQ(http.requestedUrls(), (std::vector<std::string>{"HTTPS://h/x"}));
}

TEST_F(HttpTest, BodyOverTheLimitFails) {
    HttpTestDouble http;
    // The limit is inclusive: 10 bytes pass, 11 fail. The failure keeps status 200 but drops the
    // body, so a caller must test succeeded and not the status alone.
    http.setMaxBodyBytes(10);
    http.setAnswer("http://h/10", Answer::reply(200, std::string(10, 'x'), 0.0));
    http.setAnswer("http://h/11", Answer::reply(200, std::string(11, 'x'), 0.0));
    http.get("http://h/10", record("fits"));
    http.get("http://h/11", record("over"));
    Director::getInstance().advance(0.1);
    ASSERT_EQ(answers_.size(), 2u);
    EXPECT_TRUE(answers_[0].response.succeeded);
    EXPECT_FALSE(answers_[1].response.succeeded);
    EXPECT_EQ(answers_[1].response.statusCode, 200);
    EXPECT_EQ(answers_[1].response.body, "");
    EXPECT_NE(answers_[1].response.error.find("limit of 10 bytes"), std::string::npos);

    // Zero selects the default limit; it does not forbid all bodies.
    http.setMaxBodyBytes(0);
    EXPECT_EQ(http.getMaxBodyBytes(), HttpClient::kDefaultMaxBodyBytes);
}

TEST_F(HttpTest, TimeOutEndsSlowAndSilentRequests) {
    HttpTestDouble http;
    // Both requests outlast the 2 s timeout: one would answer at 5 s, the other not at all. The
    // checks fall at 1.99 s and 2.01 s; the last step of 5 s passes the slow answer's due time,
    // which must not add a third entry.
    http.setTimeout(2.0);
    http.setAnswer("http://h/slow", Answer::reply(200, "late", 5.0));
    http.setAnswer("http://h/silent", Answer::silence());
    http.get("http://h/slow", record("slow"));
    http.get("http://h/silent", record("silent"));
    Director::getInstance().advance(1.99);
    EXPECT_TRUE(answers_.empty());
    Director::getInstance().advance(0.02);
    ASSERT_EQ(answers_.size(), 2u);
    for (const Got& g : answers_) {
        EXPECT_FALSE(g.response.succeeded);
        EXPECT_EQ(g.response.statusCode, 0);
        EXPECT_NE(g.response.error.find("timed out"), std::string::npos);
    }
    Director::getInstance().advance(5.0);
    EXPECT_EQ(answers_.size(), 2u) << "exactly one answer per request";
}

TEST_F(HttpTest, GoneOwnerIsNeverCalled) {
    HttpTestDouble http;
    http.setAnswer("http://h/p", Answer::reply(200, "png", 0.5));
    // Held by pointer so that the owner can be destroyed at 0.25 s, while its answer due at 0.5 s
    // is still outstanding. Requests with a living owner or with none are unaffected.
    auto owner = std::make_unique<HttpOwner>();
    HttpOwner keeper;
    http.get("http://h/p", *owner, record("gone"));
    http.get("http://h/p", keeper, record("kept"));
    http.get("http://h/p", record("unowned"));
    Director::getInstance().advance(0.25);
    owner.reset();
    Director::getInstance().advance(0.5);
    ASSERT_EQ(answers_.size(), 2u);
    EXPECT_EQ(answers_[0].tag, "kept");
    EXPECT_EQ(answers_[1].tag, "unowned");
    EXPECT_EQ(http.pendingCount(), 0u);
}

TEST_F(HttpTest, CancelledRequestsAreNeverCalled) {
    HttpTestDouble http;
    http.setAnswer("http://h/1", Answer::reply(200, "1", 0.1));
    http.setAnswer("http://h/2", Answer::reply(200, "2", 0.1));
    HttpRequestId first = http.get("http://h/1", record("1"));
    // Captured by reference, because the id is known only once the second get() has returned; the
    // callback runs in a later frame and then reads the real id.
    HttpRequestId second = 0;
    // The first answer cancels the second, due in the same frame.
    http.get("http://h/1", [&](const HttpResponse&) { http.cancel(second); });
    second = http.get("http://h/2", record("2"));
    EXPECT_TRUE(http.isPending(first));
    http.cancel(first);
    EXPECT_FALSE(http.isPending(first));
    http.cancel(first);  // twice: harmless
    http.cancel(12345);  // unknown: harmless
    Director::getInstance().advance(0.2);
    EXPECT_TRUE(answers_.empty());
    EXPECT_EQ(http.pendingCount(), 0u);
    EXPECT_EQ(http.inFlightCount(), 0u);

    http.get("http://h/1", record("a"));
    http.get("http://h/2", record("b"));
    http.cancelAll();
    Director::getInstance().advance(0.2);
    EXPECT_TRUE(answers_.empty());
}

TEST_F(HttpTest, CallbackMayStartTheNextRequest) {
    HttpTestDouble http;
    http.setAnswer("http://h/1", Answer::reply(200, "1", 0.1));
    http.setAnswer("http://h/2", Answer::reply(200, "2", 0.1));
    // The body is 1, so the callback asks for the URL ending in 2. That request's 0.1 s delay
    // starts there, and the 0.3 s advance leaves room for both.
    http.get("http://h/1", [&](const HttpResponse& r) {
        EXPECT_EQ(http.pendingCount(), 0u) << "out of the table before the callback";
        http.get("http://h/" + std::to_string(std::stoi(r.body) + 1), record("chained"));
    });
    Director::getInstance().advance(0.3);
    ASSERT_EQ(answers_.size(), 1u);
    EXPECT_EQ(answers_[0].response.body, "2");
}

/// A backend that answers from its own thread, as the libcurl one does.
class ThreadedClient final : public HttpClient {
  public:
    // Joins before the members and the base class are destroyed, as a running worker still uses
    // mutex_, workers_ and complete().
    ~ThreadedClient() override {
        for (std::thread& t : threads_) {
            t.join();
        }
    }
    std::vector<std::thread::id> workerIds() {
        std::lock_guard<std::mutex> lock(mutex_);
        return workers_;
    }

  protected:
    void startRequest(const Request& request) override {
        // The id is copied out so that the worker holds no reference to the request, which may be
        // gone by the time the thread runs.
        HttpRequestId id = request.id;
        threads_.emplace_back([this, id] {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                workers_.push_back(std::this_thread::get_id());
            }
            HttpResponse r;
            r.statusCode = 200;
            r.body = "from worker";
            complete(id, std::move(r));
        });
    }
    // A started worker isn't stopped here, so it still calls complete(), and the base class has to
    // discard an answer nobody waits for.
    void abortRequest(HttpRequestId) override {}

  private:
    std::mutex mutex_;
    std::vector<std::thread> threads_;
    std::vector<std::thread::id> workers_;
};

TEST_F(HttpTest, WorkerAnswersRunOnTheMainThreadInAFrame) {
    auto client = std::make_unique<ThreadedClient>();
    HttpOwner owner;
    auto goneOwner = std::make_unique<HttpOwner>();
    client->get("http://h/w", owner, record("w"));
    client->get("http://h/w", *goneOwner, record("gone"));
    // Wait for the workers to have posted (no timing: the queue tells).
    while (MainThreadQueue::instance().pendingCount() < 2) {
        std::this_thread::yield();
    }
    EXPECT_TRUE(answers_.empty()) << "nothing runs on the worker";
    // Both answers are already queued at this point, so the owner has to be checked when the frame
    // delivers them, not just when the worker posts them.
    goneOwner.reset();
    Director::getInstance().stepFrame(1.0 / 60.0);
    ASSERT_EQ(answers_.size(), 1u);
    EXPECT_EQ(answers_[0].tag, "w");
    EXPECT_EQ(answers_[0].thread, std::this_thread::get_id());
    EXPECT_TRUE(answers_[0].response.succeeded);
    for (std::thread::id worker : client->workerIds()) {
        EXPECT_NE(worker, std::this_thread::get_id());
    }
}

TEST_F(HttpTest, DestroyedClientDropsQueuedAnswers) {
    auto client = std::make_unique<ThreadedClient>();
    client->get("http://h/w", record("w"));
    while (MainThreadQueue::instance().pendingCount() < 1) {
        std::this_thread::yield();
    }
    // The answer is queued but not delivered. The destructor joins the worker, and the next frame
    // must then reach neither the destroyed client nor the callback.
    client.reset();
    Director::getInstance().stepFrame(1.0 / 60.0);
    EXPECT_TRUE(answers_.empty());
}

TEST_F(HttpTest, DefaultInstanceFailsEveryRequestAndSaysSoOnce) {
    // Takes the installed client out and keeps it, so that the last line can put it back for later
    // tests; with nullptr the default instance answers.
    std::unique_ptr<HttpClient> saved = HttpClient::setInstance(nullptr);
    LogCapture capture;
    HttpClient::getInstance().get("http://h/1", record("1"));
    HttpClient::getInstance().get("http://h/2", record("2"));
    Director::getInstance().stepFrame(1.0 / 60.0);
    ASSERT_EQ(answers_.size(), 2u);
    EXPECT_FALSE(answers_[0].response.succeeded);
    // At most one, not exactly one, so the test also holds if an earlier use in this process has
    // already written the line.
    EXPECT_LE(capture.lines().size(), 1u);

    auto installed = std::make_unique<HttpTestDouble>();
    HttpTestDouble* raw = installed.get();
    HttpClient::setInstance(std::move(installed));
    EXPECT_EQ(&HttpClient::getInstance(), raw);
    HttpClient::setInstance(std::move(saved));
}

}  // namespace
}  // namespace engine
