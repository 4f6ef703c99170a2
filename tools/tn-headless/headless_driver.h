#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string_view>

#include "platform/base/bundle.h"
#include "platform/base/file_manager.h"
#include "platform/ui/scripted_panel_presenter.h"
#include "platform/ui/workspace.h"
#include "runtime/runtime.h"
#include "runtime/scripted_transport.h"
#include "runtime/value.h"

namespace tn::headless {

// Drives a runtime with no display from JSON lines: each input line is a call, a listener change,
// a scripted panel or workspace answer, or quit; each result, event and error leaves as one JSON
// object through the output function.
//
// Threads: main thread only.
class HeadlessDriver {
 public:
  using Output = std::function<void(const runtime::Value&)>;

  // The runtime gets panels and workspace with bundle and files; each panel shown prints a
  // panelShown line before its answer is taken, each open a workspaceOpened line.
  HeadlessDriver(Output output, std::shared_ptr<platform::ScriptedPanelPresenter> panels,
                 std::shared_ptr<platform::ScriptedWorkspace> workspace, std::shared_ptr<platform::Bundle> bundle,
                 std::shared_ptr<platform::FileManager> files);
  ~HeadlessDriver();
  HeadlessDriver(const HeadlessDriver&) = delete;
  HeadlessDriver& operator=(const HeadlessDriver&) = delete;

  // Each line is handled in a main-queue task of its own, in order: a panel or workspace answer
  // then comes after everything the calls of earlier lines set going on the main queue, and
  // before the calls of later lines.
  void handleLine(std::string_view line);
  // No more input: the driver finishes once no call is pending.
  void endOfInput();

  // Tears the runtime down, waiting at most bound for its modules to release what they hold; for
  // the end of the program, outside main-queue work.
  void tearDown(std::chrono::milliseconds bound) { runtime_->invalidateAndWait(bound); }

  // The modules, methods, events and view components the runtime offers (runtime::moduleCatalog).
  runtime::Value moduleCatalog() const;

  // Quit was asked, or input ended with nothing pending.
  bool finished() const { return finished_; }
  // Called once, when the driver finishes.
  void setFinishHandler(std::function<void()> handler) { onFinish_ = std::move(handler); }

 private:
  void handleLineNow(const std::string& line);
  void handleCall(const runtime::Value& command);
  void handleListen(const runtime::Value& command, bool add);
  void handlePanel(const runtime::Value& panel);
  void handleWorkspace(const runtime::Value& workspace);
  void settled(runtime::ScriptedTransport::CallId id, const runtime::Settlement& settlement);
  void error(std::string message);
  void finish();
  void finishIfIdle();

  Output output_;
  std::shared_ptr<platform::ScriptedWorkspace> workspace_;
  std::shared_ptr<platform::ScriptedPanelPresenter> panels_;
  std::shared_ptr<runtime::ScriptedTransport> transport_;
  std::shared_ptr<runtime::Runtime> runtime_;
  // Calls from input lines: transport id -> the id the line gave. Listener changes are absent.
  std::map<runtime::ScriptedTransport::CallId, runtime::Value> callIds_;
  // Listener changes: transport id -> a description for the error line, should one fail.
  std::map<runtime::ScriptedTransport::CallId, std::string> listenerCalls_;
  bool inputEnded_ = false;
  bool finished_ = false;
  std::function<void()> onFinish_;
};

}  // namespace tn::headless
