#pragma once

#include <memory>

#include "platform/ui/player.h"

namespace platform {
class Bundle;
class FileManager;
class ImageDecoder;
class Keychain;
class PanelPresenter;
class UserDefaults;
class Workspace;
}  // namespace platform

namespace runtime {

class LinkInbox;
class PickedFiles;

// The host's services that modules, views, the page host and the application delegate use, built
// once by each program's wiring (the desktop program, tn-headless, each test fixture) and handed
// to Runtime::create, which gives every module of that runtime the same set, and to the
// application delegate. Nothing here has a default: a program that leaves a service out gets a
// null, never a test double.
//
// Threads: filled in before Runtime::create and not changed afterwards; read from any thread.
struct HostServices {
  std::shared_ptr<platform::PanelPresenter> panels;  // open and save panels
  std::shared_ptr<platform::Workspace> workspace;    // hands files and URLs to the desktop
  std::shared_ptr<platform::Bundle> bundle;          // resources and information keys
  std::shared_ptr<platform::FileManager> files;      // the Downloads folder
  std::shared_ptr<platform::UserDefaults> defaults;  // where the main window's frame is kept
  platform::Player::PeerMaker players;               // what plays videos; null: players only record
  std::shared_ptr<platform::ImageDecoder> images;    // decodes the application's icon; null: no pixels
  std::shared_ptr<LinkInbox> links;                  // URLs on their way to the page
  std::shared_ptr<platform::Keychain> keychain;      // the UI layer's secrets; null: TNKeychain refuses
  std::shared_ptr<PickedFiles> pickedFiles;          // files the user picked, readable by the page; null: none
};

}  // namespace runtime
