/*
 * Turns JSON input lines into runtime work with no display. Each line is parsed in a main-queue
 * task and becomes a module call, a listener change, a queued panel or workspace answer, or quit.
 * Calls go through a ScriptedTransport whose settlement observer maps each transport call id back
 * to the id the line gave, printing resolve or reject; listener changes print only when rejected.
 * Emitted device events, shown panels and workspace opens leave through the same output function.
 * The driver finishes on quit, or once endOfInput has run and nothing is pending, and then calls
 * its finish handler once.
 */
#include "tools/tn-headless/headless_driver.h"

#include <string>
#include <utility>

#include "platform/base/dispatch_queue.h"
#include "platform/base/scripted_keychain.h"
#include "platform/ui/scripted_panel_answers.h"
#include "runtime/link_inbox.h"
#include "runtime/module_catalog.h"
#include "runtime/transport.h"
#include "tools/tn-headless/panel_shown.h"

namespace tn::headless {

using runtime::Value;

HeadlessDriver::HeadlessDriver(Output output, std::shared_ptr<platform::ScriptedPanelPresenter> panels,
                               std::shared_ptr<platform::ScriptedWorkspace> workspace,
                               std::shared_ptr<platform::Bundle> bundle, std::shared_ptr<platform::FileManager> files)
    : output_(std::move(output)),
      workspace_(std::move(workspace)),
      panels_(std::move(panels)),
      // Each answer and event is printed as it comes, and forgotten: a long run does not grow.
      transport_(std::make_shared<runtime::ScriptedTransport>(runtime::ScriptedTransport::Keep::Nothing)) {
  // Every settlement, of a call or of a listener change, goes through settled, which also checks
  // whether the driver may now finish.
  transport_->setSettlementObserver(
      [this](runtime::ScriptedTransport::CallId id, const runtime::Settlement& settlement) { settled(id, settlement); });
  transport_->setFunctionCallObserver([this](const runtime::ScriptedTransport::FunctionCall& call) {
    // Only the device event emitter's emit calls are events; any other function call from the
    // runtime is dropped.
    if (call.module != runtime::kDeviceEventEmitterModule || call.method != runtime::kDeviceEventEmitterEmit) return;
    if (!call.args.is_array() || call.args.empty()) return;
    // The first argument is the event name and the second, when present, the body: emit("x",
    // {...}) prints {"event":"x","body":{...}}.
    Value line{{"event", call.args[0]}};
    if (call.args.size() > 1) line["body"] = call.args[1];
    output_(line);
  });
  // Each open asked of the workspace prints its URL; the bool argument is not printed.
  workspace_->setObserver([this](const platform::URL& url, bool) { output_(Value{{"workspaceOpened", url.absoluteString()}}); });
  panels_->setObserver([this](const platform::PanelSettings& settings) { output_(panelShownLine(settings)); });
  // No window, video, icon or page here: no defaults to keep a frame in, no players, no image
  // decoding, no page to read picked files. The keychain keeps its items in this process for the
  // run: never the user's keyring.
  runtime_ = runtime::Runtime::create(
      transport_, {.panels = panels_, .workspace = workspace_, .bundle = std::move(bundle), .files = std::move(files),
                   .defaults = nullptr, .players = nullptr, .images = nullptr,
                   .links = std::make_shared<runtime::LinkInbox>(),
                   .keychain = std::make_shared<platform::ScriptedKeychain>(), .pickedFiles = nullptr});
}

HeadlessDriver::~HeadlessDriver() {
  workspace_->setObserver(nullptr);
  panels_->setObserver(nullptr);
  runtime_->invalidate();
}

// The line is copied into the task because the caller reuses its buffer once handleLine returns.
void HeadlessDriver::handleLine(std::string_view line) {
  // The driver lives until the program ends, so its tasks may hold it by reference.
  platform::DispatchQueue::main()->async([this, line = std::string(line)] { handleLineNow(line); });
}

void HeadlessDriver::handleLineNow(const std::string& line) {
  // Lines already queued when the driver finished are dropped, so nothing is handled after a quit.
  if (finished_) return;
  if (line.find_first_not_of(" \t\r") == std::string_view::npos) return;  // blank lines carry nothing
  // Parsing with exceptions off yields a discarded value on malformed input instead of throwing.
  const Value command = Value::parse(line, nullptr, /*allow_exceptions=*/false);
  if (command.is_discarded()) return error("not valid JSON");
  if (!command.is_object()) return error("not a JSON object");

  // Keys are tried in this order, so an object holding several command keys is handled as the
  // first match: quit, listen, unlisten, panel, workspace, then a call needing id, module and
  // method together.
  if (command.contains("quit")) {
    // Only the JSON value true is accepted; "quit": "yes" is an error.
    if (command["quit"] != true) return error("quit must be true");
    return finish();
  }
  if (command.contains("listen")) return handleListen(command, true);
  if (command.contains("unlisten")) return handleListen(command, false);
  if (command.contains("panel")) return handlePanel(command["panel"]);
  if (command.contains("workspace")) return handleWorkspace(command["workspace"]);
  if (command.contains("id") && command.contains("module") && command.contains("method")) return handleCall(command);
  error("unknown command");
}

void HeadlessDriver::handleCall(const Value& command) {
  const Value& id = command["id"];
  // The id is echoed back unchanged in the result line, so a number stays a number and a string
  // stays a string.
  if (!id.is_number() && !id.is_string()) return error("id must be a number or a string");
  if (!command["module"].is_string() || !command["method"].is_string()) return error("module and method must be strings");
  // No args is an empty list; anything else goes to the runtime as sent, which judges it.
  Value args = command.contains("args") ? command["args"] : Value::array();
  // On record before the call: a method on the main queue may settle it at once.
  callIds_.emplace(transport_->nextCallId(), id);
  transport_->call(command["module"].get<std::string>(), command["method"].get<std::string>(), std::move(args));
}

void HeadlessDriver::handleListen(const Value& command, bool add) {
  const char* key = add ? "listen" : "unlisten";
  const Value& eventName = command[key];
  if (!eventName.is_string()) return error(std::string(key) + " must name an event");
  if (!command.contains("module") || !command["module"].is_string()) return error(std::string(key) + " needs a module");
  const std::string module = command["module"].get<std::string>();
  // Recorded under the next call id before the call, so settled can tell a listener change from a
  // line's call; the description, such as "listen tick on Timer", is printed only if the change is
  // rejected.
  listenerCalls_.emplace(transport_->nextCallId(), std::string(key) + " " + eventName.get<std::string>() + " on " + module);
  if (add) {
    transport_->call(module, "addListener", Value::array({eventName}));
  } else {
    // Unlisten sends removeListeners with the single argument 1; the event name appears only in
    // the description.
    transport_->call(module, "removeListeners", Value::array({1}));
  }
}

void HeadlessDriver::handlePanel(const Value& panel) {
  if (!panel.is_object() || !panel.contains("response") || !panel["response"].is_string()) {
    return error("panel needs a response");
  }
  const std::string response = panel["response"].get<std::string>();
  platform::PanelAnswer answer;
  // Only ok answers read path and replace; both are optional, but a present one with the wrong
  // type rejects the whole line and queues no answer.
  if (response == "ok") {
    answer.response = platform::PanelAnswer::Response::Ok;
    if (panel.contains("path")) {
      if (!panel["path"].is_string()) return error("panel path must be a string");
      answer.path = panel["path"].get<std::string>();
    }
    if (panel.contains("replace")) {
      if (!panel["replace"].is_boolean()) return error("panel replace must be true or false");
      answer.replace = panel["replace"].get<bool>();
    }
  } else if (response == "cancel") {
    answer.response = platform::PanelAnswer::Response::Cancel;
  } else {
    return error("panel response must be ok or cancel");
  }
  // For the panels opened after this line.
  platform::ScriptedPanelAnswers::shared().enqueue(std::move(answer));
}

void HeadlessDriver::handleWorkspace(const Value& workspace) {
  if (!workspace.is_object() || !workspace.contains("accept") || !workspace["accept"].is_boolean()) {
    return error("workspace needs accept true or false");
  }
  // For the opens asked for after this line.
  workspace_->enqueueAnswer(workspace["accept"].get<bool>());
}

void HeadlessDriver::settled(runtime::ScriptedTransport::CallId id, const runtime::Settlement& settlement) {
  // Listener changes are looked up first: success prints nothing and a rejection prints one error
  // line. A line's call prints resolve with the value, or reject with the rejection converted by
  // runtime::toValue. An id in neither map prints nothing.
  if (auto it = listenerCalls_.find(id); it != listenerCalls_.end()) {
    if (const auto* rejection = std::get_if<runtime::Rejection>(&settlement)) {
      error(it->second + " failed: " + rejection->code + " " + rejection->message);
    }
    listenerCalls_.erase(it);
  } else if (auto call = callIds_.find(id); call != callIds_.end()) {
    if (const auto* value = std::get_if<Value>(&settlement)) {
      output_(Value{{"id", call->second}, {"resolve", *value}});
    } else {
      output_(Value{{"id", call->second}, {"reject", runtime::toValue(std::get<runtime::Rejection>(settlement))}});
    }
    callIds_.erase(call);
  }
  // Any settlement may be the last pending call after input ended, so finishing is checked here as
  // well as at end of input.
  finishIfIdle();
}

void HeadlessDriver::error(std::string message) { output_(Value{{"error", std::move(message)}}); }

void HeadlessDriver::endOfInput() {
  // Behind the lines read before it.
  platform::DispatchQueue::main()->async([this] {
    // Set inside a main-queue task, so it runs after the handleLine tasks queued before it, whose
    // calls are then already pending when the count is checked.
    inputEnded_ = true;
    finishIfIdle();
  });
}

void HeadlessDriver::finishIfIdle() {
  if (inputEnded_ && transport_->pendingCount() == 0) finish();
}

void HeadlessDriver::finish() {
  // Both quit and the idle check can reach here; the guard keeps the finish handler to a single
  // call.
  if (finished_) return;
  finished_ = true;
  if (onFinish_) onFinish_();
}

runtime::Value HeadlessDriver::moduleCatalog() const { return runtime::moduleCatalog(*runtime_); }

}  // namespace tn::headless
