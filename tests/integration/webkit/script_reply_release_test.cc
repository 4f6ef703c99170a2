// A page's reply whose last owner lets go on another thread (a module's, after the answer went
// out) lets go of the engine's objects on the main thread all the same.
#include <gtest/gtest.h>

#include <jsc/jsc.h>
#include <webkit/webkit.h>

#include <atomic>
#include <memory>
#include <thread>

#include "runtime/notifications.h"
#include "runtime/webkit/script_reply.h"
#include "tests/integration/webkit/page_harness.h"
#include "tests/support/main_loop.h"

namespace runtime::webkit::testing {
namespace {

constexpr const char* kHandlerName = "tnTestHold";

class ScriptReplyReleaseTest : public PageTest {
 protected:
  enum class Released { Not, OnMain, Elsewhere };

  void SetUp() override {
    PageTest::SetUp();
    start(fixtureFolder("basic"));
    ASSERT_NE(waitFor(kBundleDidLoadNotification), nullptr);
    manager_ = webkit_web_view_get_user_content_manager(root_->webView());
    webkit_user_content_manager_register_script_message_handler_with_reply(manager_, kHandlerName, nullptr);
    signal_ = g_signal_connect(manager_, (std::string("script-message-with-reply-received::") + kHandlerName).c_str(),
                               G_CALLBACK(onMessage), this);
  }

  void TearDown() override {
    g_signal_handler_disconnect(manager_, signal_);
    webkit_user_content_manager_unregister_script_message_handler(manager_, kHandlerName, nullptr);
    PageTest::TearDown();
  }

  // The machine under the test's contexts, kept for the process: letting a context go leaves it
  // standing (tearing a machine down runs library code that the sanitizers' checks misread).
  static JSCVirtualMachine* machine() {
    static JSCVirtualMachine* const kept = jsc_virtual_machine_new();
    return kept;
  }

  // Keeps the reply, over a context of the test's own whose release it watches: the reply holds
  // the last reference to it, as it holds the engine's reply.
  static gboolean onMessage(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply* reply, gpointer data) {
    auto* self = static_cast<ScriptReplyReleaseTest*>(data);
    JSCContext* context = jsc_context_new_with_virtual_machine(machine());
    JSCValue* value = jsc_value_new_null(context);
    self->held_ = ScriptReply::create(value, reply);
    g_object_weak_ref(G_OBJECT(context), onContextReleased, self);
    g_object_unref(value);
    g_object_unref(context);
    return TRUE;
  }

  static void onContextReleased(gpointer data, GObject*) {
    auto* self = static_cast<ScriptReplyReleaseTest*>(data);
    self->released_ = std::this_thread::get_id() == self->mainThread_ ? Released::OnMain : Released::Elsewhere;
  }

  WebKitUserContentManager* manager_ = nullptr;
  gulong signal_ = 0;
  const std::thread::id mainThread_ = std::this_thread::get_id();
  std::shared_ptr<ScriptReply> held_;
  std::atomic<Released> released_{Released::Not};
};

TEST_F(ScriptReplyReleaseTest, TheLastOwnerOffTheMainThreadLeavesTheReleaseToIt) {
  struct Case {
    const char* name;
    bool settleFirst;
    Value answer;  // what the page's answer holds, among others
  };
  const Case cases[] = {
      {"settled on the main thread first", true, Value{{"ok", true}, {"value", "answered"}}},
      {"never settled", false,
       Value{{"ok", false}, {"code", "E_NO_ANSWER"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    held_.reset();
    released_ = Released::Not;
    ASSERT_TRUE(inPage("window.pending = window.webkit.messageHandlers." + std::string(kHandlerName) +
                       ".postMessage('hold').then(JSON.parse); return true;"));
    ASSERT_TRUE(tn::testing::runMainUntil([&] { return held_ != nullptr; }));
    if (c.settleFirst) held_->resolve("answered");
    std::thread([reply = std::move(held_)]() mutable { reply.reset(); }).join();
    ASSERT_TRUE(tn::testing::runMainUntil([&] { return released_ != Released::Not; }));
    EXPECT_TRUE(released_.load() == Released::OnMain);
    // The page was answered once, as it would have been on the main thread.
    const Value answer = inPage("return await window.pending;").value_or(Value());
    for (const auto& [key, expected] : c.answer.items()) EXPECT_EQ(answer.value(key, Value()), expected) << key;
  }
}

}  // namespace
}  // namespace runtime::webkit::testing
