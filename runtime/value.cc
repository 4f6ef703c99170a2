/*
 * Turns a platform error and a rejection into the JSON objects the page receives; a rejection
 * without a platform error carries null there.
 */
#include "runtime/value.h"

namespace runtime {

Value toValue(const platform::Error& error) {
  return Value{{"domain", error.domain}, {"code", error.code}, {"message", error.localizedDescription}};
}

Value toValue(const Rejection& rejection) {
  return Value{{"code", rejection.code},
               {"message", rejection.message},
               {"error", rejection.error ? toValue(*rejection.error) : Value(nullptr)}};
}

}  // namespace runtime
