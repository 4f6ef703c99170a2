#pragma once

#include <memory>

#include "runtime/module_registry.h"
#include "runtime/native_module.h"

// Saves an export that the page hands over as Base64 text: checks and decodes it before any
// panel, asks the user where with the save panel, and writes the bytes there atomically. Resolves
// with {path, uri}, or null when the user cancels; rejects with E_NO_DATA, E_BAD_DATA or E_WRITE.
// Threads: its method queue is the main queue; the panel's answer and the write run there too.
// The decoded bytes live only for the call.
class TNDocumentSaver : public runtime::NativeModule {
 public:
  static void exportMethods(runtime::MethodTable<TNDocumentSaver>& table) { table.add("save", &TNDocumentSaver::save); }

  std::shared_ptr<platform::DispatchQueue> methodQueue() const override;

  void save(runtime::Value options, runtime::Resolve resolve, runtime::Reject reject);
};
