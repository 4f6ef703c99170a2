#pragma once

#include <cstdint>
#include <string>

#include "runtime/value.h"

// Plain functions of the update module: the image's file name and the installed build's number.
// Any thread.

// The version with every character outside [A-Za-z0-9._-] removed; "update" when the value is not
// a string, is empty, or nothing is left.
std::string TNSanitizedUpdateVersion(const runtime::Value& version);

// "TallyNest.AI-linux-<sanitised version>.deb": the package kind the desktop's software installer opens.
std::string TNUpdateFileName(const std::string& sanitizedVersion);

// A text's integer reading: leading white space, an optional sign, then the leading decimal
// digits; 0 when there are none, and the nearest limit when the digits do not fit.
std::int64_t TNIntegerValue(const std::string& text);
