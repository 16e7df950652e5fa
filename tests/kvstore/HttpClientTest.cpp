// The HTTP client: body building, the exchange with a local test server, size limits,
// time-outs, refused schemes and the lifecycle of a request thread.
#include "blocks/MemoryBlock.h"
#include "kvstore/HttpErrorText.h"
#include "kvstore/HttpRequest.h"
#include "tests/kvstore/TestHttpServer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kvtest::TestHttpServer;

std::string ErrorText(HttpRequest& request)
{
    char buffer[256];
    request.GetErrorText(buffer);
    return buffer;
}

RefPtr<VEK::IBlock> BlockOf(const std::string& bytes)
{
    RefPtr<VEK::CMemoryBlock> block(new VEK::CMemoryBlock());
    block->Assign(bytes.data(), bytes.size());
    return RefPtr<VEK::IBlock>(block.Get());
}

// A failing block: its read always fails.
class UnreadableBlock : public VEK::CMemoryBlock {
public:
    ErrorKind Read(uint64_t, void*, uint64_t) override { return Errors::BlockError; }
};

TEST(HttpRequestBody, RawBodyTakesTheCountFromAnExplicitContentLength)
{
    HttpRequest request("POST", "http://127.0.0.1/", {}, {}, {{"Content-Length", "3"}}, "ab\0def", 100, nullptr);
    EXPECT_EQ(request.GetBody(), std::string("ab\0", 3));
    EXPECT_EQ(request.GetHeaders(), (HttpFields{{"Content-Length", "3"}}));
}

TEST(HttpRequestBody, RawBodyWithoutContentLengthIsATextAndGetsTheHeader)
{
    HttpRequest request("POST", "http://127.0.0.1/", {}, {}, {{"X", "y"}}, "abcdef", 100, nullptr);
    EXPECT_EQ(request.GetBody(), "abcdef");
    EXPECT_EQ(request.GetHeaders(), (HttpFields{{"X", "y"}, {"Content-Length", "6"}}));

    HttpRequest negative("POST", "http://127.0.0.1/", {}, {}, {{"Content-Length", "-1"}}, "abc", 100, nullptr);
    EXPECT_EQ(negative.GetBody(), "abc");
    EXPECT_EQ(negative.GetHeaders(), (HttpFields{{"Content-Length", "-1"}, {"Content-Length", "3"}}));

    HttpRequest empty("POST", "http://127.0.0.1/", {}, {}, {}, "", 100, nullptr);
    EXPECT_EQ(empty.GetBody(), "");
    EXPECT_TRUE(empty.GetHeaders().empty());
}

TEST(HttpRequestBody, FormFieldsAreJoinedWithoutEscaping)
{
    HttpRequest request("POST", "http://127.0.0.1/", {{"a", "1"}, {"b", "2 &="}}, {}, {}, nullptr, 100, nullptr);
    EXPECT_EQ(request.GetBody(), "a=1&b=2 &=");
    EXPECT_EQ(request.GetBoundary(), "");
    EXPECT_EQ(request.GetVerb(), "POST");

    HttpRequest nullVerb(nullptr, nullptr, {}, {}, {}, nullptr, 100, nullptr);
    EXPECT_EQ(nullVerb.GetVerb(), "");
    EXPECT_EQ(nullVerb.GetBody(), "");
}

TEST(HttpRequestBody, MultipartBodyHoldsFieldsThenReadablePartsThenTheEnd)
{
    std::vector<HttpPart> parts = {
        {"file", "a.bin", "application/octet-stream", "", BlockOf(std::string("x\0y", 3))},
        {"none", "b.bin", "text/plain", "", RefPtr<VEK::IBlock>()},
        {"bad", "c.bin", "text/plain", "", RefPtr<VEK::IBlock>(new UnreadableBlock())},
    };
    HttpRequest request("PUT", "http://127.0.0.1/", {{"k", "v"}}, parts, {}, "raw", 100, nullptr);
    const std::string b = "-=-=-=-834hvn4j438-=-=-=-=-";
    EXPECT_EQ(request.GetBoundary(), b);
    EXPECT_EQ(request.GetBody(), "--" + b + "\r\nContent-Disposition: form-data; name=\"k\"\r\n\r\nv\r\n" + "--" + b +
                                     "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.bin\"\r\n"
                                     "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: binary\r\n\r\n" +
                                     std::string("x\0y", 3) + "\r\n--" + b + "--\r\nraw");

    // A verb that does not start with 'P' never builds a multipart body.
    HttpRequest get("GET", "http://127.0.0.1/", {{"k", "v"}}, parts, {}, nullptr, 100, nullptr);
    EXPECT_EQ(get.GetBoundary(), "");
    EXPECT_EQ(get.GetBody(), "k=v");
}

class HttpClient : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(server.Url().empty()); }

    TestHttpServer server;
};

TEST_F(HttpClient, GetSendsTheAgentAndNoContentTypeAndReadsTheBody)
{
    server.Store("/a/b", "value");
    HttpRequest request("GET", (server.Url() + "/a/b").c_str(), {}, {}, {{"X-One", "1"}}, nullptr, 100, nullptr);
    request.Run();
    EXPECT_TRUE(request.IsDone());
    EXPECT_FALSE(request.HasFailed());
    EXPECT_EQ(request.GetStatus(), 200);
    EXPECT_EQ(request.TakeResponse(), "value");
    EXPECT_EQ(ErrorText(request), "");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/a/b");
    EXPECT_EQ(requests[0].Header("User-Agent"), "VEK");
    EXPECT_EQ(requests[0].Header("X-One"), "1");
    EXPECT_FALSE(requests[0].HasHeader("Content-Type"));
    EXPECT_FALSE(requests[0].HasHeader("Expect"));
}

TEST_F(HttpClient, CredentialsInTheUrlAreNeverSent)
{
    server.Store("/k", "v");
    const std::string url = "http://user:secret@127.0.0.1:" + std::to_string(server.Port()) + "/k";
    HttpRequest request("GET", url.c_str(), {}, {}, {}, nullptr, 100, nullptr);
    request.Run();
    EXPECT_EQ(request.GetStatus(), 200);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0].HasHeader("Authorization"));
}

TEST_F(HttpClient, PostSendsExactlyTheBodyAndTheDefaultContentType)
{
    const std::string value("bin\0ary\xff", 8);
    HttpRequest raw("POST", (server.Url() + "/k").c_str(), {}, {}, {{"Content-Length", "8"}}, value.data(), 100, nullptr);
    raw.Run();
    HttpRequest form("", (server.Url() + "/f").c_str(), {{"a", "1"}, {"b", "2"}}, {}, {}, nullptr, 100, nullptr);
    form.Run();
    HttpRequest typed("POST", (server.Url() + "/t").c_str(), {}, {}, {{"Content-Type", "text/plain"}}, "hi", 100,
                      nullptr);
    typed.Run();

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, value);
    EXPECT_EQ(requests[0].Header("Content-Length"), "8");
    EXPECT_EQ(requests[0].Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].body, "a=1&b=2");
    EXPECT_EQ(requests[2].Header("Content-Type"), "text/plain");
    EXPECT_EQ(requests[2].body, "hi");
    EXPECT_EQ(server.Value("/k"), value);
}

TEST_F(HttpClient, OtherStatusesAreNotFailuresAndRedirectsAreNotFollowed)
{
    HttpRequest missing("GET", (server.Url() + "/nothing").c_str(), {}, {}, {}, nullptr, 100, nullptr);
    missing.Run();
    EXPECT_FALSE(missing.HasFailed());
    EXPECT_EQ(missing.GetStatus(), 404);
    EXPECT_EQ(missing.TakeResponse(), "no such key");

    server.AnswerRaw("HTTP/1.1 302 Found\r\nLocation: " + server.Url() +
                     "/elsewhere\r\nContent-Length: 5\r\nConnection: close\r\n\r\nmoved");
    HttpRequest moved("GET", (server.Url() + "/here").c_str(), {}, {}, {}, nullptr, 100, nullptr);
    moved.Run();
    EXPECT_FALSE(moved.HasFailed());
    EXPECT_EQ(moved.GetStatus(), 302);
    EXPECT_EQ(moved.TakeResponse(), "moved");
    EXPECT_EQ(server.Requests().size(), 2u);
}

TEST_F(HttpClient, AResponseOfTheSizeLimitOrMoreFails)
{
    server.Store("/ten", "0123456789");
    struct Case {
        int32_t limit;
        bool failed;
    };
    for (const Case& c : {Case{11, false}, Case{10, true}, Case{4, true}, Case{0, true}}) {
        HttpRequest request("GET", (server.Url() + "/ten").c_str(), {}, {}, {}, nullptr, c.limit, nullptr);
        request.Run();
        EXPECT_EQ(request.HasFailed(), c.failed) << c.limit;
        EXPECT_EQ(ErrorText(request), c.failed ? "Size limit exceeded." : "") << c.limit;
        EXPECT_EQ(request.GetErrorCode(), 0u) << c.limit;
    }

    // Without a declared length the bytes are counted as they arrive.
    server.AnswerRaw("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(100000, 'z'));
    HttpRequest streamed("GET", (server.Url() + "/s").c_str(), {}, {}, {}, nullptr, 50000, nullptr);
    streamed.Run();
    EXPECT_TRUE(streamed.HasFailed());
    EXPECT_EQ(ErrorText(streamed), "Size limit exceeded.");
    EXPECT_LE(streamed.TakeResponse().size(), 50000u + 16384u);
}

TEST_F(HttpClient, OnlyHttpAndHttpsUrlsAreAccepted)
{
    struct Case {
        std::string url;
        const char* text;
    };
    const std::string host = "127.0.0.1:" + std::to_string(server.Port());
    for (const Case& c : {Case{"ftp://" + host + "/x", "The URL scheme could not be recognized, or is not supported."},
                          Case{"file:///etc/passwd", "The URL scheme could not be recognized, or is not supported."},
                          Case{"gopher://" + host + "/x", "The URL scheme could not be recognized, or is not supported."},
                          Case{"not a url", "The URL is invalid."},
                          Case{"", "The URL is invalid."},
                          Case{"http://" + host + "/" + std::string(1100, 'p'), "The URL is invalid."}}) {
        HttpRequest request("GET", c.url.c_str(), {}, {}, {}, nullptr, 100, nullptr);
        request.Run();
        EXPECT_TRUE(request.HasFailed()) << c.url;
        EXPECT_EQ(ErrorText(request), c.text) << c.url;
    }
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(HttpClient, BrokenExchangesFailWithTheirReason)
{
    server.DropConnections();
    HttpRequest dropped("GET", (server.Url() + "/k").c_str(), {}, {}, {}, nullptr, 100, nullptr);
    dropped.Run();
    EXPECT_TRUE(dropped.HasFailed());
    EXPECT_EQ(ErrorText(dropped), "The connection with the server has been terminated.");

    server.AnswerSlowly(10000);
    const HttpTimeouts timeouts{200, 0, 0, 0};
    HttpRequest slow("GET", (server.Url() + "/k").c_str(), {}, {}, {}, nullptr, 100, &timeouts);
    slow.Run();
    EXPECT_TRUE(slow.HasFailed());
    EXPECT_EQ(ErrorText(slow), "The request has timed out.");

    std::string closedUrl;
    {
        TestHttpServer gone;
        closedUrl = gone.Url();
    }
    HttpRequest refused("GET", (closedUrl + "/k").c_str(), {}, {}, {}, nullptr, 100, nullptr);
    refused.Run();
    EXPECT_TRUE(refused.HasFailed());
    EXPECT_EQ(ErrorText(refused), "The attempt to connect to the server failed.");
    EXPECT_EQ(refused.GetStatus(), 0);
}

TEST_F(HttpClient, ARequestThreadReportsThroughTheSharedState)
{
    server.Store("/k", "v");
    HttpRequest request("GET", (server.Url() + "/k").c_str(), {}, {}, {}, nullptr, 100, nullptr);
    ASSERT_TRUE(request.Start());
    EXPECT_TRUE(request.WaitDone(HttpRequest::kWaitForever));
    EXPECT_FALSE(request.HasFailed());
    EXPECT_EQ(request.GetStatus(), 200);
    EXPECT_EQ(request.TakeResponse(), "v");
}

TEST_F(HttpClient, DestroyingAnUnfinishedRequestCancelsItsThread)
{
    server.AnswerSlowly(10000);
    for (int i = 0; i < 3; ++i) {
        auto* request = new HttpRequest("GET", (server.Url() + "/k").c_str(), {}, {}, {}, nullptr, 100, nullptr);
        ASSERT_TRUE(request->Start());
        EXPECT_FALSE(request->WaitDone(50));
        EXPECT_FALSE(request->IsDone());
        delete request;
    }
}

TEST(HttpErrorTexts, KnownCodesHaveOurTextsAndOthersNone)
{
    EXPECT_STREQ(HttpErrorText(28), "The request has timed out.");
    EXPECT_STREQ(HttpErrorText(6), "The server name could not be resolved.");
    EXPECT_EQ(HttpErrorText(0), nullptr);
    EXPECT_EQ(HttpErrorText(12035), nullptr);
}

} // namespace
