#include "platform/base/secret_service_keychain.h"

#include <libsecret/secret.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/base/dispatch_queue.h"
#include "platform/base/glib_ptr.h"

namespace platform {

namespace {

constexpr const char* kKeyAttribute = "key";
constexpr const char* kDefaultAlias = "default";
constexpr const char* kContentType = "text/plain";

const SecretSchema* keychainSchema() {
  // Made once and kept for the life of the process, as libsecret's own schemas are.
  static const SecretSchema* const schema = secret_schema_new(
      SecretServiceKeychain::kSchemaName, SECRET_SCHEMA_NONE, kKeyAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
  return schema;
}

struct HashTableDeleter {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using HashTablePtr = std::unique_ptr<GHashTable, HashTableDeleter>;

struct SecretValueDeleter {
  // libsecret keeps a value's bytes in its own locked memory and clears them when freed.
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueDeleter>;

HashTablePtr attributesForKey(const std::string& key) {
  return HashTablePtr(secret_attributes_build(keychainSchema(), kKeyAttribute, key.c_str(), nullptr));
}

Error errorFrom(const GError& error) {
  return Error{g_quark_to_string(error.domain), error.code, error.message ? error.message : ""};
}

enum class Operation { Store, Find, Remove };

// One store, find or remove, from opening the service to its answer. Lives on its queue's
// thread: every step starts there and libsecret answers there. Held by the libsecret call in
// flight (one at a time), so it ends once the last answer came.
struct Call : std::enable_shared_from_this<Call> {
  Operation operation = Operation::Find;
  std::shared_ptr<DispatchQueue> queue;
  SecretServiceKeychain::Bounds bounds;
  std::string key;
  SecretText value;  // Store only; cleared as soon as libsecret has its own copy
  Keychain::Stored stored;
  Keychain::Found found;
  Keychain::Removed removed;

  GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
  GSource* timer = nullptr;  // cancels the request in flight when it fires
  bool answered = false;  // the caller has its answer; what libsecret says later changes nothing
  bool prompting = false;  // the request in flight is an unlock, which may show a prompt
  GObjectPtr<SecretService> service;
  GObjectPtr<SecretCollection> collection;
  std::vector<GObjectPtr<SecretItem>> itemsToDelete;

  ~Call() { stopTimer(); }

  void stopTimer() {
    if (!timer) return;
    g_source_destroy(timer);
    g_source_unref(timer);
    timer = nullptr;
  }

  // Bounds the request about to start: when the bound passes the caller is answered at once and
  // the request cancelled. The answer does not wait for libsecret's to the cancelled request,
  // which may never come (a keyring daemon that ends mid-prompt leaves libsecret's task unsettled).
  void armTimer(bool prompt) {
    stopTimer();
    prompting = prompt;
    const auto bound = prompt ? bounds.promptBound : bounds.replyBound;
    timer = g_timeout_source_new(static_cast<guint>(bound.count()));
    g_source_set_callback(
        timer,
        [](gpointer data) -> gboolean {
          // Held here: cancelling may answer the request, and drop libsecret's hold, at once.
          const std::shared_ptr<Call> call = static_cast<Call*>(data)->shared_from_this();
          call->answerTimedOut();
          // An unlock prompt that is shown is dismissed on the way.
          g_cancellable_cancel(call->cancellable.get());
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_source_attach(timer, queue->context());
  }

  void answerTimedOut();
};

using CallPtr = std::shared_ptr<Call>;

// The call as a libsecret callback's data, and back.
gpointer hold(const CallPtr& call) { return new CallPtr(call); }
// None once the caller has had its answer: the request's own answer then ends the call.
CallPtr take(gpointer data) {
  std::unique_ptr<CallPtr> held(static_cast<CallPtr*>(data));
  CallPtr call = std::move(*held);
  call->stopTimer();
  if (call->answered) return nullptr;
  return call;
}

// Makes the queue's context the thread's default while a libsecret call starts, so that its
// answer is dispatched there.
class ThreadDefaultContext {
 public:
  explicit ThreadDefaultContext(GMainContext* context) : context_(context) { g_main_context_push_thread_default(context_); }
  ~ThreadDefaultContext() { g_main_context_pop_thread_default(context_); }
  ThreadDefaultContext(const ThreadDefaultContext&) = delete;
  ThreadDefaultContext& operator=(const ThreadDefaultContext&) = delete;

 private:
  GMainContext* context_;
};

void finish(const CallPtr& call, std::optional<KeychainFailure> failure, std::optional<SecretText> value = std::nullopt) {
  if (call->answered) return;
  call->answered = true;
  call->value.clear();
  // As a task of the queue, so the caller's work runs where its queue's rules hold.
  auto shared = std::make_shared<std::optional<SecretText>>(std::move(value));
  call->queue->async([call, failure = std::move(failure), shared] {
    switch (call->operation) {
      case Operation::Store:
        if (failure) return call->stored(std::unexpected(*failure));
        return call->stored({});
      case Operation::Find:
        if (failure) return call->found(std::unexpected(*failure));
        return call->found(std::move(*shared));
      case Operation::Remove:
        if (failure) return call->removed(std::unexpected(*failure));
        return call->removed({});
    }
  });
}

// The failure for a request that answered with error; what says which refusal it was.
KeychainFailure failureFrom(const GError& error, const char* what) {
  if (g_error_matches(&error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) return {"The keychain is locked", errorFrom(error)};
  return {what, errorFrom(error)};
}

void Call::answerTimedOut() {
  GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_TIMED_OUT, "Timed out"));
  finish(shared_from_this(), KeychainFailure{prompting ? "The keychain's unlock prompt was not answered in time"
                                                       : "The Secret Service did not answer in time",
                                             errorFrom(*error)});
}

void fail(const CallPtr& call, GError* error, const char* what) {
  GErrorPtr owned(error);
  finish(call, failureFrom(*owned, what));
}

void startWork(const CallPtr& call);
void deleteNext(const CallPtr& call);

void onItemDeleted(GObject* source, GAsyncResult* result, gpointer data) {
  const CallPtr call = take(data);
  if (!call) return;
  GError* error = nullptr;
  if (!secret_item_delete_finish(SECRET_ITEM(source), result, &error)) {
    return fail(call, error, "The keychain refused to remove the value");
  }
  deleteNext(call);
}

void deleteNext(const CallPtr& call) {
  if (call->itemsToDelete.empty()) return finish(call, std::nullopt);
  GObjectPtr<SecretItem> item = std::move(call->itemsToDelete.back());
  call->itemsToDelete.pop_back();
  ThreadDefaultContext scope(call->queue->context());
  call->armTimer(false);
  secret_item_delete(item.get(), call->cancellable.get(), onItemDeleted, hold(call));
}

// Items answered by a search, each with its reference taken over.
std::vector<GObjectPtr<SecretItem>> takeItems(GList* list) {
  std::vector<GObjectPtr<SecretItem>> items;
  for (GList* at = list; at; at = at->next) items.emplace_back(SECRET_ITEM(at->data));
  g_list_free(list);
  return items;
}

void onSearched(GObject* source, GAsyncResult* result, gpointer data) {
  const CallPtr call = take(data);
  if (!call) return;
  GError* error = nullptr;
  GList* list = secret_collection_search_finish(SECRET_COLLECTION(source), result, &error);
  if (error) {
    return fail(call, error,
                call->operation == Operation::Find ? "The keychain refused to read the value"
                                                   : "The keychain refused to remove the value");
  }
  auto items = takeItems(list);
  for (const auto& item : items) {
    // An item that stays locked is not an absent one: the value may still be there.
    if (secret_item_get_locked(item.get())) return finish(call, KeychainFailure{"The keychain is locked", std::nullopt});
  }
  if (call->operation == Operation::Remove) {
    call->itemsToDelete = std::move(items);
    return deleteNext(call);
  }
  if (items.empty()) return finish(call, std::nullopt, std::nullopt);
  SecretValuePtr secret(secret_item_get_secret(items.front().get()));
  if (!secret) return finish(call, KeychainFailure{"The keychain did not give the stored value", std::nullopt});
  gsize length = 0;
  const gchar* bytes = secret_value_get(secret.get(), &length);
  finish(call, std::nullopt, SecretText(std::string_view(bytes, length)));
}

void onItemCreated(GObject*, GAsyncResult* result, gpointer data) {
  const CallPtr call = take(data);
  if (!call) return;
  GError* error = nullptr;
  GObjectPtr<SecretItem> item(secret_item_create_finish(result, &error));
  if (!item) return fail(call, error, "The keychain refused to store the value");
  finish(call, std::nullopt);
}

void startWork(const CallPtr& call) {
  ThreadDefaultContext scope(call->queue->context());
  const auto attributes = attributesForKey(call->key);
  call->armTimer(false);
  switch (call->operation) {
    case Operation::Store: {
      const std::string label = SecretServiceKeychain::labelForKey(call->key);
      const auto view = call->value.view();
      SecretValuePtr secret(secret_value_new(view.data(), static_cast<gssize>(view.size()), kContentType));
      call->value.clear();
      secret_item_create(call->collection.get(), keychainSchema(), attributes.get(), label.c_str(), secret.get(),
                         SECRET_ITEM_CREATE_REPLACE, call->cancellable.get(), onItemCreated, hold(call));
      return;
    }
    case Operation::Find:
      secret_collection_search(call->collection.get(), keychainSchema(), attributes.get(), SECRET_SEARCH_LOAD_SECRETS,
                               call->cancellable.get(), onSearched, hold(call));
      return;
    case Operation::Remove:
      secret_collection_search(call->collection.get(), keychainSchema(), attributes.get(), SECRET_SEARCH_ALL,
                               call->cancellable.get(), onSearched, hold(call));
      return;
  }
}

void onUnlocked(GObject*, GAsyncResult* result, gpointer data) {
  const CallPtr call = take(data);
  if (!call) return;
  GError* error = nullptr;
  GList* unlocked = nullptr;
  secret_service_unlock_finish(call->service.get(), result, &unlocked, &error);
  if (error) {
    g_list_free_full(unlocked, g_object_unref);
    return fail(call, error, "The keychain could not be unlocked");
  }
  // The unlock answers with what it unlocked; a dismissed prompt unlocks nothing.
  const char* path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(call->collection.get()));
  bool isUnlocked = false;
  for (GList* at = unlocked; at; at = at->next) {
    if (g_strcmp0(g_dbus_proxy_get_object_path(G_DBUS_PROXY(at->data)), path) == 0) isUnlocked = true;
  }
  g_list_free_full(unlocked, g_object_unref);
  if (!isUnlocked) return finish(call, KeychainFailure{"The keychain stays locked: its unlock prompt was dismissed", std::nullopt});
  startWork(call);
}

void onCollection(GObject*, GAsyncResult* result, gpointer data) {
  const CallPtr call = take(data);
  if (!call) return;
  GError* error = nullptr;
  call->collection.reset(secret_collection_for_alias_finish(result, &error));
  if (error) return fail(call, error, "The keychain's default collection could not be opened");
  if (!call->collection) return finish(call, KeychainFailure{"The keychain has no default collection", std::nullopt});
  if (!secret_collection_get_locked(call->collection.get())) return startWork(call);
  ThreadDefaultContext scope(call->queue->context());
  call->armTimer(true);
  GList objects{call->collection.get(), nullptr, nullptr};
  secret_service_unlock(call->service.get(), &objects, call->cancellable.get(), onUnlocked, hold(call));
}

void onServiceOpened(GObject*, GAsyncResult* result, gpointer data) {
  const CallPtr call = take(data);
  if (!call) return;
  GError* error = nullptr;
  call->service.reset(secret_service_open_finish(result, &error));
  if (!call->service) {
    GErrorPtr owned(error);
    if (owned &&
        (g_error_matches(owned.get(), G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
         g_error_matches(owned.get(), G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER))) {
      return finish(call, KeychainFailure{"No Secret Service on the session bus", errorFrom(*owned)});
    }
    if (!owned) return finish(call, KeychainFailure{"The Secret Service could not be reached", std::nullopt});
    return finish(call, failureFrom(*owned, "The Secret Service could not be reached"));
  }
  ThreadDefaultContext scope(call->queue->context());
  call->armTimer(false);
  secret_collection_for_alias(call->service.get(), kDefaultAlias, SECRET_COLLECTION_NONE, call->cancellable.get(),
                              onCollection, hold(call));
}

void start(const CallPtr& call) {
  ThreadDefaultContext scope(call->queue->context());
  call->armTimer(false);
  // A service object of this call's own rather than libsecret's shared one, which would stay
  // bound to the first context that asked for it. The session encrypts values on the bus.
  secret_service_open(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, call->cancellable.get(),
                      onServiceOpened, hold(call));
}

CallPtr makeCall(Operation operation, const std::shared_ptr<DispatchQueue>& queue,
                 const SecretServiceKeychain::Bounds& bounds, std::string key) {
  auto call = std::make_shared<Call>();
  call->operation = operation;
  call->queue = queue;
  call->bounds = bounds;
  call->key = std::move(key);
  return call;
}

}  // namespace

void SecretServiceKeychain::store(const std::shared_ptr<DispatchQueue>& queue, std::string key, SecretText value,
                                  Stored done) {
  auto call = makeCall(Operation::Store, queue, bounds_, std::move(key));
  call->value = std::move(value);
  call->stored = std::move(done);
  start(call);
}

void SecretServiceKeychain::find(const std::shared_ptr<DispatchQueue>& queue, std::string key, Found done) {
  auto call = makeCall(Operation::Find, queue, bounds_, std::move(key));
  call->found = std::move(done);
  start(call);
}

void SecretServiceKeychain::remove(const std::shared_ptr<DispatchQueue>& queue, std::string key, Removed done) {
  auto call = makeCall(Operation::Remove, queue, bounds_, std::move(key));
  call->removed = std::move(done);
  start(call);
}

}  // namespace platform
