#pragma once

#include <memory>

#include "runtime/module_registry.h"
#include "runtime/native_module.h"

// Saves an export that the page hands over as Base64 text: checks the whole text before any
// panel, asks the user where with the save panel, then decodes the text piece by piece into a new
// file beside the chosen one and puts it in place in one step. Resolves with {path, uri}, or null
// when the user cancels; rejects with E_NO_DATA, E_BAD_DATA or E_WRITE.
// Threads: save() is called on the main queue (its method queue) and only hands the call on: the
// check and the write run on the module's own serial work queue, the panel on the main queue.
// The text is held, never copied, from the call until the write is done.
class TNDocumentSaver : public runtime::NativeModule {
 public:
  static void exportMethods(runtime::MethodTable<TNDocumentSaver>& table) { table.add("save", &TNDocumentSaver::save); }

  TNDocumentSaver();

  std::shared_ptr<platform::DispatchQueue> methodQueue() const override;

  void save(runtime::Value options, runtime::Resolve resolve, runtime::Reject reject);

 private:
  // Where the text is checked and written: a long export never holds up the main thread.
  const std::shared_ptr<platform::DispatchQueue> workQueue_;
};
