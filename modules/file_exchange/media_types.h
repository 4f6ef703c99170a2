#pragma once

#include <string>
#include <string_view>

// The media type of an uploaded file, by its name's extension (without the dot), looked up in
// lower case; "application/octet-stream" for an extension outside the table, or none. Any thread.
std::string TNMediaTypeForExtension(std::string_view extension);
