/*
 * Passes the page's keychain calls to the platform keychain one at a time. Each method checks the
 * sequence, judges its arguments, rejects bad input at once, and otherwise hands a Work closure to
 * enqueue. _waiting holds pending work, and _busy marks one call in flight. startNext pops the
 * front and gives it a finished callback, which starts the next call once the keychain has
 * answered. Everything runs on _moduleQueue, which _sequence checks on each entry.
 */
#include "modules/keychain/tn_keychain.h"

#include <optional>
#include <string>
#include <utility>

#include "modules/keychain/keychain_arguments.h"
#include "platform/base/keychain.h"

namespace keychain {

namespace {

// Every keychain failure maps to E_KEYCHAIN_UNAVAILABLE, carrying the keychain's reason and error.
void rejectFailure(const runtime::Reject& reject, const platform::KeychainFailure& failure) {
  reject(kUnavailableCode, failure.reason, failure.error);
}

// The answer of a call that resolves null once the keychain has done it.
platform::Keychain::Stored settleWithNull(runtime::Resolve resolve, runtime::Reject reject,
                                          std::function<void()> finished) {
  // finished runs after settling, on success and on failure, so the queue always moves on.
  return [resolve, reject, finished](platform::Keychain::Result<void> result) {
    if (result) {
      resolve(nullptr);
    } else {
      rejectFailure(reject, result.error());
    }
    finished();
  };
}

}  // namespace

TNKeychain::TNKeychain() : _moduleQueue(platform::DispatchQueue::serial("io.tallynest.keychain")) {}

void TNKeychain::setItem(runtime::Value key, runtime::Value value, runtime::Resolve resolve, runtime::Reject reject) {
  _sequence.check("setItem");
  auto name = keyArgument(key);
  if (!name) return reject(kBadKeyCode, name.error());
  // Both arguments are judged before anything is queued, so a bad key or value never reaches the
  // keychain.
  if (auto checked = checkValueArgument(value); !checked) return reject(kBadValueCode, checked.error());
  // From here on the value is the module's own copy, cleared when the call is done.
  auto secret = std::make_shared<platform::SecretText>(platform::SecretText::takingFrom(value.get_ref<std::string&>()));
  enqueue(
      [this, name = std::move(*name), secret, resolve, reject](std::function<void()> finished) {
        // The SecretText is moved out of its shared holder into the store call, which answers on
        // the module queue.
        services().keychain->store(_moduleQueue, name, std::move(*secret), settleWithNull(resolve, reject, finished));
      },
      reject);
}

void TNKeychain::getItem(runtime::Value key, runtime::Resolve resolve, runtime::Reject reject) {
  _sequence.check("getItem");
  auto name = keyArgument(key);
  if (!name) return reject(kBadKeyCode, name.error());
  enqueue(
      [this, name = std::move(*name), resolve, reject](std::function<void()> finished) {
        services().keychain->find(
            _moduleQueue, name,
            [resolve, reject, finished](platform::Keychain::Result<std::optional<platform::SecretText>> result) {
              // Three outcomes: a keychain failure rejects, a missing item resolves null, and a
              // found one resolves with a copy of its text.
              if (!result) {
                rejectFailure(reject, result.error());
              } else if (!*result) {
                resolve(nullptr);
              } else {
                resolve(runtime::Value((*result)->copy()));
              }
              finished();
            });
      },
      reject);
}

void TNKeychain::removeItem(runtime::Value key, runtime::Resolve resolve, runtime::Reject reject) {
  _sequence.check("removeItem");
  auto name = keyArgument(key);
  if (!name) return reject(kBadKeyCode, name.error());
  enqueue(
      [this, name = std::move(*name), resolve, reject](std::function<void()> finished) {
        services().keychain->remove(_moduleQueue, name, settleWithNull(resolve, reject, finished));
      },
      reject);
}

void TNKeychain::enqueue(Work work, const runtime::Reject& reject) {
  // Checked on every call, so with no keychain each call rejects without waiting.
  if (!services().keychain) return reject(kUnavailableCode, "No keychain on this system");
  // The call under way was already popped, so it is not counted: with 64 waiting, the next call is
  // refused.
  if (_waiting.size() >= kMaxWaitingCalls) return reject(kUnavailableCode, "Too many keychain calls are waiting");
  _waiting.push_back(std::move(work));
  // Starts only when idle; otherwise the running call's finished picks this one up in turn.
  if (!_busy) startNext();
}

void TNKeychain::startNext() {
  _sequence.check("startNext");
  // An empty queue clears _busy, so the next enqueue starts its work directly.
  if (_waiting.empty()) {
    _busy = false;
    return;
  }
  // _busy is set before the work runs, so a call made while this one waits is only queued.
  _busy = true;
  Work work = std::move(_waiting.front());
  _waiting.pop_front();
  // The keychain answers on the module queue; a module already released starts nothing more.
  std::weak_ptr<TNKeychain> weakSelf = std::static_pointer_cast<TNKeychain>(shared_from_this());
  work([weakSelf] {
    if (auto self = weakSelf.lock()) self->startNext();
  });
}

TN_EXPORT_MODULE(TNKeychain);

}  // namespace keychain
