/*
 * Builds each TNHeroVideo view with the host's resource bundle and player peer maker.
 */
#include "views/hero_video/tn_hero_video_view_manager.h"

#include "views/hero_video/tn_hero_video_view.h"

std::shared_ptr<runtime::NativeView> TNHeroVideoViewManager::view() {
  return TNHeroVideoView::create({}, services().bundle, services().players);
}

TN_EXPORT_MODULE_AS(TNHeroVideoViewManager, "TNHeroVideo");
