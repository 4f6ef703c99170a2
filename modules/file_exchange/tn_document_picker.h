#pragma once

#include <memory>

#include "runtime/module_registry.h"
#include "runtime/native_module.h"

// Lets the user choose one file to upload with the open panel and answers with its location,
// name and media type, or null when the user cancels; it never rejects and never reads the file.
// Each chosen file is reported to the host's picked files, which let the page read it.
// Threads: its method queue is the main queue; the panel's answer arrives there too. No state
// outlives a call.
class TNDocumentPicker : public runtime::NativeModule {
 public:
  static void exportMethods(runtime::MethodTable<TNDocumentPicker>& table) { table.add("pick", &TNDocumentPicker::pick); }

  std::shared_ptr<platform::DispatchQueue> methodQueue() const override;

  void pick(runtime::Value options, runtime::Resolve resolve, runtime::Reject reject);
};
