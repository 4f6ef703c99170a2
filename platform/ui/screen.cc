/*
 * Keeps one process-wide screen provider in a function-local static and asks it afresh on every
 * query, so a scripted provider's changes show at once; with no provider every query sees no
 * screens.
 */
#include "platform/ui/screen.h"

namespace platform {
namespace {

std::shared_ptr<ScreenProvider>& providerSlot() {
  static std::shared_ptr<ScreenProvider> provider;
  return provider;
}

double area(const Rect& rect) { return isEmpty(rect) ? 0 : rect.width * rect.height; }

}  // namespace

void Screen::setProvider(std::shared_ptr<ScreenProvider> provider) { providerSlot() = std::move(provider); }

std::vector<Screen> Screen::screens() {
  const auto& provider = providerSlot();
  return provider ? provider->screens() : std::vector<Screen>{};
}

std::optional<Screen> Screen::main() {
  auto all = screens();
  if (all.empty()) return std::nullopt;
  return all.front();
}

std::optional<Screen> Screen::containing(const Rect& rect) {
  const auto all = screens();
  if (isEmpty(rect)) {
    for (const auto& screen : all) {
      if (contains(screen.frame, rect.origin())) return screen;
    }
    return std::nullopt;
  }
  // The strict comparison means a rectangle that touches no screen gets none, and on a tie the
  // screen listed first wins: a rectangle lying 60 on screen A and 40 on screen B picks A.
  std::optional<Screen> best;
  double bestArea = 0;
  for (const auto& screen : all) {
    const double shared = area(intersection(screen.frame, rect));
    if (shared > bestArea) {
      bestArea = shared;
      best = screen;
    }
  }
  return best;
}

}  // namespace platform
