#pragma once

#include <string>

namespace runtime::webkit {

// What a development run asks of each page. Only a development build (the CMake option
// TN_DEVELOPMENT) reads it: the program users get has no switch that makes one, and its factory
// ignores it.
struct DevelopmentRun {
  // The folder that holds the bundle under work, laid over the resources folder; a change in it
  // reloads the page.
  std::string bundleFolder;
};

}  // namespace runtime::webkit
