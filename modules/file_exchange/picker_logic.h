#pragma once

#include "platform/ui/panel.h"
#include "runtime/value.h"

// The open panel that `pick` shows for its options: one file, no folders, the upload prompt and
// message, restricted to the content types of the string elements of `allowedExtensions` that
// name one (unrestricted when none does, or the value is not a non-empty array). Any thread.
platform::PanelSettings TNPickPanelSettings(const runtime::Value& options);

// What `pick` resolves with for the panel's answer: {uri, name, type} for a chosen URL, null for
// a cancel or an OK without one. Any thread.
runtime::Value TNPickResult(const platform::PanelResult& result);
