// Menu commands: the File and application menu items and the events they send to the UI layer.
#include "app/app_delegate.h"

void AppDelegate::tn_installFileMenuItems() {}

void AppDelegate::tn_installNewWindowMenuItem() {}
