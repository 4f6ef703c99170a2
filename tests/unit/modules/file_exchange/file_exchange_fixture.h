/*
 * Shared base for the file-exchange tests. It starts a runtime with the picker and saver modules
 * and a panel presenter, and offers helpers to queue scripted answers, call pick or save, and read
 * the allowed extensions of a shown panel. The scripted answer queue is process-wide, so it is
 * cleared when a runtime starts and again after teardown, which keeps answers from leaking between
 * tests. Tests that need another presenter override SetUp and pass their own to startWith.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "modules/file_exchange/tn_document_picker.h"
#include "modules/file_exchange/tn_document_saver.h"
#include "platform/ui/scripted_panel_presenter.h"
#include "tests/unit/platform/base/temp_folder.h"
#include "tests/unit/runtime/runtime_fixture.h"

namespace tn::testing {

// A runtime with the two file-exchange modules, the scripted presenter (or the test's own) as its
// panels, an empty answer queue and a fresh folder to choose files in.
class FileExchangeFixture : public runtime::testing::RuntimeFixture {
 protected:
  void SetUp() override { startWith(presenter_); }

  void startWith(std::shared_ptr<platform::PanelPresenter> panels) {
    platform::ScriptedPanelAnswers::shared().clear();
    services_.panels = std::move(panels);
    registerModule<TNDocumentPicker>("TNDocumentPicker");
    registerModule<TNDocumentSaver>("TNDocumentSaver");
    start();
  }

  void TearDown() override {
    RuntimeFixture::TearDown();
    platform::ScriptedPanelAnswers::shared().clear();
  }

  // replace answers the save panel's replace question; nullopt means no answer was given, which
  // the saver tests treat as not confirmed.
  static void answerOk(std::optional<std::string> path, std::optional<bool> replace = std::nullopt) {
    platform::ScriptedPanelAnswers::shared().enqueue(
        platform::PanelAnswer{platform::PanelAnswer::Response::Ok, std::move(path), replace});
  }
  // A default-built answer is what the tests use as a cancel.
  static void answerCancel() { platform::ScriptedPanelAnswers::shared().enqueue(platform::PanelAnswer{}); }

  runtime::ScriptedTransport::CallId pick(runtime::Value options) {
    return call("TNDocumentPicker", "pick", runtime::Value::array({std::move(options)}));
  }
  runtime::ScriptedTransport::CallId save(runtime::Value options) {
    return call("TNDocumentSaver", "save", runtime::Value::array({std::move(options)}));
  }

  // The extensions of the allowed types of the nth panel shown.
  std::vector<std::string> allowedExtensions(std::size_t n = 0) const {
    std::vector<std::string> extensions;
    const auto shown = presenter_->shown();
    // Reports a test failure and returns no extensions rather than indexing past the list.
    if (n >= shown.size()) {
      ADD_FAILURE() << "only " << shown.size() << " panels shown";
      return extensions;
    }
    // Each allowed type is reported by its preferred filename extension.
    for (const auto& type : shown[n].allowedContentTypes) extensions.push_back(type.preferredFilenameExtension());
    return extensions;
  }

  // Used only by the default SetUp; tests that pass their own presenter leave this one idle.
  std::shared_ptr<platform::ScriptedPanelPresenter> presenter_ = std::make_shared<platform::ScriptedPanelPresenter>();
  TempFolder folder_;
};

}  // namespace tn::testing
