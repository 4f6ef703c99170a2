#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace platform::gtk {

// One signal handler on a GObject, disconnected when this object goes away. The handler's user
// data is an owned std::weak_ptr to the receiver, freed by GLib's destroy-notify; handlers lock
// it and do nothing once the receiver is gone. Main thread, like the objects it connects to.
//
//   close_ = SignalConnection::connect(window, "close-request", G_CALLBACK(onClose), weakModel);
//   static gboolean onClose(GtkWindow*, gpointer data) {
//     if (auto model = SignalConnection::lock<Window>(data)) model->close();
//     return TRUE;
//   }
class SignalConnection {
 public:
  SignalConnection() = default;

  template <class T>
  static SignalConnection connect(gpointer instance, const char* signal, GCallback callback, std::weak_ptr<T> receiver,
                                  GConnectFlags flags = GConnectFlags(0)) {
    auto* handle = new std::weak_ptr<T>(std::move(receiver));
    const gulong id = g_signal_connect_data(
        instance, signal, callback, handle, [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<T>*>(data); },
        flags);
    return SignalConnection(G_OBJECT(instance), id);
  }

  // The receiver behind a handler's user data, or null when it is gone.
  template <class T>
  static std::shared_ptr<T> lock(gpointer data) {
    return static_cast<std::weak_ptr<T>*>(data)->lock();
  }

  SignalConnection(SignalConnection&& other) noexcept { *this = std::move(other); }
  SignalConnection& operator=(SignalConnection&& other) noexcept {
    if (this != &other) {
      disconnect();
      instance_ = std::exchange(other.instance_, nullptr);
      id_ = std::exchange(other.id_, 0);
      if (instance_) {
        g_object_remove_weak_pointer(instance_, reinterpret_cast<gpointer*>(&other.instance_));
        g_object_add_weak_pointer(instance_, reinterpret_cast<gpointer*>(&instance_));
      }
    }
    return *this;
  }
  SignalConnection(const SignalConnection&) = delete;
  SignalConnection& operator=(const SignalConnection&) = delete;
  ~SignalConnection() { disconnect(); }

  void disconnect() {
    if (!instance_) return;
    g_object_remove_weak_pointer(instance_, reinterpret_cast<gpointer*>(&instance_));
    if (id_ != 0 && g_signal_handler_is_connected(instance_, id_)) g_signal_handler_disconnect(instance_, id_);
    instance_ = nullptr;
    id_ = 0;
  }

 private:
  SignalConnection(GObject* instance, gulong id) : instance_(instance), id_(id) {
    // The instance may die first; the weak pointer then clears instance_ and we skip the disconnect.
    g_object_add_weak_pointer(instance_, reinterpret_cast<gpointer*>(&instance_));
  }

  GObject* instance_ = nullptr;
  gulong id_ = 0;
};

}  // namespace platform::gtk
