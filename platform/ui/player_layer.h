#pragma once

#include <memory>

#include "platform/ui/player.h"
#include "platform/ui/view.h"

namespace platform {

// How a player layer fits its video into its frame.
enum class VideoGravity {
  kResizeAspect,      // the whole video, letterboxed
  kResizeAspectFill,  // cover the frame, keep the aspect, crop the overflow
  kResize,            // stretch
};

// A rectangle that shows a player's video (or nothing when it has none). A view of its own so that
// it has a frame and an autoresizing mask like any other; it draws no background. Main thread.
class PlayerLayer : public View {
 public:
  static std::shared_ptr<PlayerLayer> create(Rect frame = {});
  explicit PlayerLayer(Rect frame = {}) : View(frame) {}

  std::string className() const override { return "PlayerLayer"; }
  bool acceptsBackgroundColor() const override { return false; }

  const std::shared_ptr<Player>& player() const { return player_; }
  void setPlayer(std::shared_ptr<Player> player);

  VideoGravity videoGravity() const { return gravity_; }
  void setVideoGravity(VideoGravity gravity);

 private:
  std::shared_ptr<Player> player_;
  VideoGravity gravity_ = VideoGravity::kResizeAspect;
};

}  // namespace platform
