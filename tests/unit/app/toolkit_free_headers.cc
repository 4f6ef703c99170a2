// Compiled, never run: the shell is written against the platform's own object model, so the
// headers it includes must not bring in the toolkit or the web engine. Those that show GTK
// objects across their interface forward-declare them.
#include "app/app_delegate.h"
#include "app/tn_diag.h"
#include "platform/gtk/application.h"
#include "platform/gtk/file_chooser_presenter.h"
#include "platform/gtk/media_services.h"
#include "runtime/webkit/webkit_root_view_factory.h"

#if defined(__GTK_H__) || defined(__GDK_H__) || defined(__WEBKIT_H__)
#error "a header included by app/ pulls in GTK or WebKit"
#endif
