// Page code posting to the long-argument path itself, past the runtime script: whatever the
// body's shape and whatever header it guesses, the host refuses the request without reading it
// (reading a Blob body would crash the engine) and goes on serving calls.
#include <gtest/gtest.h>

#include "runtime/notifications.h"
#include "runtime/runtime.h"
#include "runtime/webkit/webkit_transport.h"
#include "tests/integration/webkit/page_harness.h"

namespace runtime::webkit::testing {
namespace {

class ArgumentBodyShapesTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    start(fixtureFolder("basic"));
    ASSERT_NE(waitFor(kBundleDidLoadNotification), nullptr);
    transport_ = webkitTransport();
    ASSERT_TRUE(transport_);
  }
  std::shared_ptr<WebKitTransport> transport_;
};

TEST_F(ArgumentBodyShapesTest, RequestsWithoutTheSecretAreRefusedUnreadWhateverTheirBody) {
  struct Shape {
    const char* name;
    const char* body;  // an expression of page code
  };
  const Shape shapes[] = {
      {"string", "'x'.repeat(1000)"},
      {"Blob", "new Blob(['x'.repeat(1 << 20)])"},
      {"ArrayBuffer", "new ArrayBuffer(1000)"},
      {"FormData", "(() => { const f = new FormData(); f.append('a', 'x'); return f; })()"},
      {"FormData with a Blob", "(() => { const f = new FormData(); f.append('a', new Blob(['x'.repeat(1000)])); return f; })()"},
      {"URLSearchParams", "new URLSearchParams({a: 'x'})"},
      {"ReadableStream", "new ReadableStream({start(c) { c.enqueue(new TextEncoder().encode('x')); c.close(); }})"},
  };
  const char* const headers[] = {"{}", "{'TN-Argument-Secret': 'guessed'}",
                                 "{'TN-Argument-Secret': '0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef'}"};
  for (const auto& shape : shapes) {
    for (const char* header : headers) {
      SCOPED_TRACE(std::string(shape.name) + " with headers " + header);
      const auto answer = inPage(
          "try {"
          "  const r = await fetch('/_tn/args/1/0/0/1000', {method: 'POST', headers: " + std::string(header) +
          ", body: " + shape.body + ", duplex: 'half'});"
          "  return {status: r.status};"
          "} catch (e) { return {failed: String(e)}; }");
      ASSERT_TRUE(answer && answer->is_object());
      // The engine itself refuses to upload a stream; anything it does send is refused.
      if (!answer->contains("failed")) {
        EXPECT_EQ((*answer)["status"], 403) << answer->dump();
      }
      EXPECT_EQ(transport_->heldLongStringBytes(), 0u);
    }
  }
  // Other methods and other host paths are refused too; the host still serves calls.
  EXPECT_EQ(inPage("return (await fetch('/_tn/args/1/0/0/1')).status;"), Value(403));
  EXPECT_EQ(inPage("return (await fetch('/_tn/nothing/here', {method: 'POST', body: 'x'})).status;"), Value(404));
  EXPECT_EQ(inPage("return await TNRuntime.NativeModules.TNTestEcho.measure('a'.repeat(70000)).then((m) => m.bytes);"),
            Value(70000));
}

// Page code asking for the page's start answer again, after the runtime script did, gets no
// secret.
TEST_F(ArgumentBodyShapesTest, TheSecretIsHandedOutOncePerPageLoad) {
  const auto config = inPage("return await window.webkit.messageHandlers.tallynestHost.postMessage({op: 'start'});");
  ASSERT_TRUE(config);
  const Value parsed = config->is_string() ? Value::parse(config->get<std::string>()) : *config;
  ASSERT_TRUE(parsed.contains("value")) << parsed.dump();
  EXPECT_TRUE(parsed["value"]["argumentSecret"].is_null()) << parsed.dump();
  EXPECT_FALSE(transport_->argumentSecret().empty());
}

}  // namespace
}  // namespace runtime::webkit::testing
